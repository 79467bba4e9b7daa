// The configuration records shared with the game code: the version record built into the app
// package, the server configuration, the process-wide environment, and the holder in which the
// launch sequence publishes them. Records are shared objects: holders refer to the same record,
// never a copy. The built-in hosts, addresses, digest and date come from the build settings.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "Platform/core/Json.h"

namespace TKBase {

// The version that stands in for the base and resource versions until the records give theirs.
inline constexpr const char* kDefaultVersion = "10000000";

class B_GameVersion {
public:
    B_GameVersion();

    std::optional<std::string> ProductID;
    std::optional<std::string> Platform;
    std::optional<std::string> VersionServer;
    std::optional<std::string> VersionServer_backup;
    std::optional<std::string> VersionCode;
    std::int64_t BuildTimeStamp = 0;
    std::uint32_t BuildRevision = 0;
    std::optional<std::string> BuildConfiguration;
    std::optional<std::string> AgentName;
    std::optional<std::string> BaseVersion;
};

class ServerConfig {
public:
    ServerConfig();

    std::optional<std::string> cdn;
    std::optional<std::string> resver;
    std::optional<std::string> resver_update;
    std::optional<std::string> codemd5;
    std::optional<std::string> yooasset_ver;
    std::optional<std::string> login;
    std::optional<std::string> login_backup;
    std::optional<std::string> notice;
    std::optional<std::string> date;
    std::optional<std::vector<std::string>> gateway;
};

enum class B_EGameEnvType : std::int32_t { Intranet = 1, Extranet = 2, Production = 3 };

class B_GameEnvironment {
public:
    // The process-wide environment; exists from start-up.
    static std::shared_ptr<B_GameEnvironment> Instance;

    B_GameEnvironment() = default;

    B_EGameEnvType EnvType() const { return envType_; }
    void InitEnvType() { envType_ = B_EGameEnvType::Extranet; }

private:
    B_EGameEnvType envType_ = B_EGameEnvType::Intranet;
};

class TKBaseData {
public:
    TKBaseData() = delete;

    static std::shared_ptr<ServerConfig> mServerConfig;
    static std::shared_ptr<B_GameVersion> mLocalVersion;
    static std::optional<std::string> mGameResVersion;
};

// JSON form: keys are the field names as declared.
constexpr auto JsonFields(std::type_identity<B_GameVersion>) {
    return std::tuple{
        TK_JSON_FIELD(B_GameVersion, ProductID),     TK_JSON_FIELD(B_GameVersion, Platform),
        TK_JSON_FIELD(B_GameVersion, VersionServer), TK_JSON_FIELD(B_GameVersion, VersionServer_backup),
        TK_JSON_FIELD(B_GameVersion, VersionCode),   TK_JSON_FIELD(B_GameVersion, BuildTimeStamp),
        TK_JSON_FIELD(B_GameVersion, BuildRevision), TK_JSON_FIELD(B_GameVersion, BuildConfiguration),
        TK_JSON_FIELD(B_GameVersion, AgentName),     TK_JSON_FIELD(B_GameVersion, BaseVersion)};
}

constexpr auto JsonFields(std::type_identity<ServerConfig>) {
    return std::tuple{TK_JSON_FIELD(ServerConfig, cdn),           TK_JSON_FIELD(ServerConfig, resver),
                      TK_JSON_FIELD(ServerConfig, resver_update), TK_JSON_FIELD(ServerConfig, codemd5),
                      TK_JSON_FIELD(ServerConfig, yooasset_ver),  TK_JSON_FIELD(ServerConfig, login),
                      TK_JSON_FIELD(ServerConfig, login_backup),  TK_JSON_FIELD(ServerConfig, notice),
                      TK_JSON_FIELD(ServerConfig, date),          TK_JSON_FIELD(ServerConfig, gateway)};
}

// Empty when the text holds no JSON value or the literal null; Platform::JsonError when the text
// is malformed or a value does not convert.
std::shared_ptr<B_GameVersion> ReadGameVersion(std::string_view json);
std::shared_ptr<ServerConfig> ReadServerConfig(std::string_view json);

}  // namespace TKBase
