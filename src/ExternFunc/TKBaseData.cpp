#include "ExternFunc/TKBaseData.h"

#include <iterator>

#include "TkSettings.h"

namespace TKBase {

B_GameVersion::B_GameVersion()
    : ProductID(""),
      Platform("Unknow"),
      VersionServer(TkSettings::VersionServer),
      VersionServer_backup(TkSettings::VersionServerBackup),
      VersionCode("0.0.0"),
      BuildConfiguration("Unknow"),
      AgentName("test"),
      BaseVersion("10000000") {}

ServerConfig::ServerConfig()
    : cdn(TkSettings::CdnBase),
      resver("10000000"),
      resver_update("1"),
      codemd5(TkSettings::CodeMd5),
      yooasset_ver(TkSettings::YooassetVer),
      login(TkSettings::Login),
      login_backup(TkSettings::LoginBackup),
      notice(TkSettings::Notice),
      date(TkSettings::Date),
      gateway(std::vector<std::string>(std::begin(TkSettings::Gateway), std::end(TkSettings::Gateway))) {}

std::shared_ptr<B_GameEnvironment> B_GameEnvironment::Instance = std::make_shared<B_GameEnvironment>();

void B_GameEnvironment::ResetForTests() {
    Instance = std::make_shared<B_GameEnvironment>();
}

std::shared_ptr<ServerConfig> TKBaseData::mServerConfig;
std::shared_ptr<B_GameVersion> TKBaseData::mLocalVersion;
std::optional<std::string> TKBaseData::mGameResVersion = "10000000";

void TKBaseData::ResetForTests() {
    mServerConfig.reset();
    mLocalVersion.reset();
    mGameResVersion = "10000000";
}

std::shared_ptr<B_GameVersion> ReadGameVersion(std::string_view json) {
    return Platform::Json::Read<B_GameVersion>(json);
}

std::shared_ptr<ServerConfig> ReadServerConfig(std::string_view json) {
    return Platform::Json::Read<ServerConfig>(json);
}

}  // namespace TKBase
