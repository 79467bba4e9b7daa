// The version record, the configuration fetch (version server, its backup, the built-in copy)
// and the accessors through which the game code reads what the launcher settled.
#include "Base/LoadDll.h"
#include "Platform/core/ErrorText.h"
#include "Platform/core/Log.h"
#include "Platform/host/Application.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/storage/FileSystem.h"
#include "TkSettings.h"

using Platform::Log;
namespace FileSystem = Platform::FileSystem;

namespace {
std::string Join(const LoadDll::String& text) {
    return text.value_or("");
}
}  // namespace

std::vector<std::string>& LoadDll::GameAssemblyNames() {
    static std::vector<std::string> names{"base.assetpak"};
    return names;
}

std::vector<std::string>& LoadDll::AOTMetaAssemblyNames() {
    static std::vector<std::string> names;
    return names;
}

LoadDll::String LoadDll::GetBaseVersion() {
    if (!mLocalVersion) return TKBase::kDefaultVersion;
    return mLocalVersion->BaseVersion;
}

LoadDll::String LoadDll::GetGameResVersion() {
    if (!mLocalVersion) return TKBase::kDefaultVersion;
    return mGameResVersion;
}

LoadDll::String LoadDll::GetUpdateServer() {
    return UpdateServer;
}

LoadDll::String LoadDll::GetUpdatePath() {
    return UpdatePath;
}

std::string LoadDll::GetPlatform() {
    return sPlatform;
}

std::string LoadDll::GetRelativePath() {
    return Join(GetGameResVersion()) + "/" + sPlatform;
}

void LoadDll::GetLocalVersion() {
    std::string name = GameVersionFile;
    name = name.substr(0, name.rfind('.'));
    auto text = Platform::Application::Current().TextResource(name);
    if (text && !text->empty()) {
        mLocalVersion = TKBase::ReadGameVersion(*text);
    }
}

Platform::Routine LoadDll::GetVersionInfo() {
    // 1. The previous configuration, when one is stored.
    const std::string previous = Join(UpdatePath) + "/serverinfo.txt";
    if (FileSystem::Exists(previous)) {
        // It only feeds the sweep: a damaged copy is read as none rather than ending the launch.
        try {
            mOldServerConfig = TKBase::ReadServerConfig(FileSystem::ReadAllText(previous));
        } catch (...) {
            mOldServerConfig.reset();
            Log::Warning("previous configuration " + previous + " is unreadable, the sweep is skipped: " +
                         Platform::ErrorText(std::current_exception()));
        }
    }
    const std::string tail = "/" + Join(GetBaseVersion()) + "/" + sPlatform + "/serverinfo.txt";

    // 2-5. The version server, then its backup; a failure of the first is silent.
    const String servers[] = {mLocalVersion->VersionServer, mLocalVersion->VersionServer_backup};
    for (int i = 0; i < 2; ++i) {
        const std::string url = Join(servers[i]) + tail;
        auto request = BoundedGet(url, TkSettings::HttpMaxTextBytes);
        request->SetTimeout(1);
        co_await request->Send();
        if (request->Result() == Platform::HttpResult::Success) {
            // An answer that is no configuration (a portal's page, a cut body) is a failed source.
            try {
                mServerConfig = TKBase::ReadServerConfig(request->Text());
            } catch (...) {
                mServerConfig.reset();
                Log::Error("GetVersionInfo " + url +
                           " is no server configuration: " + Platform::ErrorText(std::current_exception()));
            }
            if (mServerConfig) co_return;
        }
        if (i == 1) {
            Log::Error("GetVersionInfo " + url + " failed");
        }
    }

    // 6. The copy built into the package.
    auto builtIn = Platform::Application::Current().TextResource("serverinfo");
    if (builtIn && !builtIn->empty()) {
        try {
            mServerConfig = TKBase::ReadServerConfig(*builtIn);
        } catch (...) {
            Log::Error("the built-in server configuration is unreadable: " +
                       Platform::ErrorText(std::current_exception()));
        }
    }
}
