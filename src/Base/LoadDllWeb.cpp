// The web variant of the archive fetch: the version file, the code manifest and three archives,
// all read from the content server into memory; nothing local is read or written.
#include <chrono>
#include <ctime>

#include "Base/ArchiveKey.h"
#include "Base/CodeManifest.h"
#include "Base/LoadDll.h"
#include "Platform/core/Log.h"
#include "Platform/net/HttpRequest.h"
#include "TkSettings.h"

using Platform::Log;

namespace {

// The current UTC date and time as "MM/dd/yyyy HH:mm:ss", with its blank escaped so that it is a
// valid query text.
std::string UtcNowText() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%m/%d/%Y%%20%H:%M:%S", &utc);
    return text;
}

}  // namespace

Platform::Routine LoadDll::DownloadWebGL(std::function<void()> onDownloadComplete) {
    const std::string downloadServer = UpdateServer.value_or("");
    std::string filelistmd5;
    {
        auto request =
            BoundedGet(downloadServer + "updatever.version?" + UtcNowText(), TkSettings::HttpMaxTextBytes);
        co_await request->Send();
        if (!request->Succeeded()) {
            Log::Error(downloadServer + "updatever.version is not exists");
            co_return;
        }
        const std::string text = request->Text();
        filelistmd5 = text.substr(0, text.find(','));
    }
    CodeManifest dicFilelist;
    {
        auto request =
            BoundedGet(downloadServer + "dllfiles.txt_" + filelistmd5, TkSettings::ManifestMaxBytes);
        co_await request->Send();
        if (!request->Succeeded()) {
            Log::Error(downloadServer + " dllfiles.txt_" + filelistmd5 + " is not exists");
            co_return;
        }
        for (const auto& line : SplitAll(request->Text(), '\n')) {
            std::string name;
            std::string digest;
            if (ParseManifestEntry(line, name, digest)) dicFilelist.Put(name, digest);
        }
    }
    AOTMetaAssemblyNames().clear();
    HotfixList = GameAssemblyNames();
    const auto config = TKBase::TKBaseData::mServerConfig;
    InstallArchiveKey(config ? config->date : std::nullopt);
    for (const char* stem : {"aot", "hotfix", "xhotfix/base"}) {
        const std::string name = std::string(stem) + ".assetpak";
        const std::string* digest = dicFilelist.Find(name);
        if (!digest) {
            Log::Error("No Base AB :" + name);
            continue;
        }
        co_await FetchArchive(name, downloadServer + name + "_" + *digest, true);
    }
    onDownloadComplete();
}
