#include "ExternFunc/TKBaseData.h"

#include <iterator>

#include "Platform/core/ProcessState.h"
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
      BaseVersion(kDefaultVersion) {}

ServerConfig::ServerConfig()
    : cdn(TkSettings::CdnBase),
      resver(kDefaultVersion),
      resver_update("1"),
      codemd5(TkSettings::CodeMd5),
      yooasset_ver(TkSettings::YooassetVer),
      login(TkSettings::Login),
      login_backup(TkSettings::LoginBackup),
      notice(TkSettings::Notice),
      date(TkSettings::Date),
      gateway(std::vector<std::string>(std::begin(TkSettings::Gateway), std::end(TkSettings::Gateway))) {}

std::shared_ptr<B_GameEnvironment> B_GameEnvironment::Instance = std::make_shared<B_GameEnvironment>();

std::shared_ptr<ServerConfig> TKBaseData::mServerConfig;
std::shared_ptr<B_GameVersion> TKBaseData::mLocalVersion;
std::optional<std::string> TKBaseData::mGameResVersion = kDefaultVersion;

namespace {
// The published records and the environment go back to their start-up values.
const Platform::ProcessState::Registrar kReset{"configuration records", [] {
                                                   TKBaseData::mServerConfig.reset();
                                                   TKBaseData::mLocalVersion.reset();
                                                   TKBaseData::mGameResVersion = kDefaultVersion;
                                                   B_GameEnvironment::Instance =
                                                       std::make_shared<B_GameEnvironment>();
                                               }};
}  // namespace

std::shared_ptr<B_GameVersion> ReadGameVersion(std::string_view json) {
    return Platform::Json::Read<B_GameVersion>(json);
}

std::shared_ptr<ServerConfig> ReadServerConfig(std::string_view json) {
    return Platform::Json::Read<ServerConfig>(json);
}

}  // namespace TKBase
