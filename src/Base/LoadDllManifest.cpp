// The code manifest update: compare the server's code digest with the package's, read the
// manifest, sweep the files that only the previous manifest listed, download what is missing
// (each file checked against its digest), then fetch the four archives into the archive table.
#include <optional>
#include <set>
#include <utility>

#include "Base/ArchiveKey.h"
#include "Base/CodeManifest.h"
#include "Base/LoadDll.h"
#include "Platform/core/Clock.h"
#include "Platform/core/Log.h"
#include "Platform/crypto/Crypto.h"
#include "Platform/host/Application.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/storage/FileSystem.h"
#include "Platform/storage/StagedWrites.h"

using Platform::Log;
namespace FileSystem = Platform::FileSystem;

namespace {

// Accepted downloads are made durable together once this much is staged, or once the oldest
// staged file has waited this long: one flush per batch instead of one per file, and a crash
// costs at most a batch.
constexpr std::uint64_t kCommitBytes = 16u << 20;
constexpr double kCommitSeconds = 1.0;

std::string TrimBraces(const std::string& piece) {
    auto first = piece.find_first_not_of("{}");
    if (first == std::string::npos) return {};
    auto last = piece.find_last_not_of("{}");
    return piece.substr(first, last - first + 1);
}

}  // namespace

Platform::Routine LoadDll::DownloadMD5File(std::function<void()> onDownloadComplete) {
    auto& app = Platform::Application::Current();
    const auto config = TKBase::TKBaseData::mServerConfig;
    const std::string codemd5 = config ? config->codemd5.value_or("") : "";
    const std::string updateServer = UpdateServer.value_or("");
    const std::string updatePath = UpdatePath.value_or("");
    const std::string streamingAssets = app.PackagedFilesPath();

    // 1. Set up.
    CodeManifest manifest;
    std::string downloadServer = updateServer;
    const std::string dllfile = GetFileMd5Name(ServerListName, codemd5);
    if (RefuseOutside(dllfile)) co_return;
    std::string localMD5;
    {
        auto request =
            Platform::HttpRequest::Get("jar:file://" + app.PackagePath() + "!/assets/updatever.txt");
        co_await request->Send();
        // 2. Compare the digests.
        if (request->Result() == Platform::HttpResult::Success) {
            localMD5 = request->Text();
        } else {
            Log::Error("Failed to read file: " + request->Error());
        }
    }
    const bool isNochange = config && config->codemd5 && *config->codemd5 == localMD5;

    // 3. Where the manifest is read from.
    if (FileSystem::Exists(updatePath + "/" + dllfile)) {
        // A stored copy: read from the content server all the same.
    } else if (!isNochange) {
        Log::Info("md5 same oldMD5:" + codemd5 + "|||newMD5" + localMD5);
        co_await DownloadFile(updateServer, dllfile, [&dllfile](std::int32_t count) {
            if (count <= 0) Log::Error("DownloadFile " + dllfile + " Failed!");
        });
    } else {
        downloadServer = streamingAssets + "/";
        Log::Info("md5 same");
    }

    // 4. Read the manifest.
    Step = LoadDllStep::ListDown;
    std::vector<std::string> lines;
    {
        auto request = Platform::HttpRequest::Get(AsClientLocation(downloadServer + dllfile));
        co_await request->Send();
        if (!request->Succeeded()) {
            Log::Error(downloadServer + dllfile + " is not exists");
            co_return;
        }
        lines = SplitAll(request->Text(), '\n');
    }
    Log::Info("Download dllfiles " + dllfile + " ");
    for (auto& line : lines) {
        std::string name;
        std::string digest;
        if (!ParseManifestEntry(line, name, digest)) continue;
        if (RefuseOutside(GetFileMd5Name(name, digest)) || RefuseOutside(name)) continue;
        manifest.Put(name, digest);
    }
    Log::Info("Download dllfiles " + dllfile + " OK :count = " + std::to_string(lines.size()));

    if (!isNochange) {
        // 6. Sweep the files that only the previous manifest listed.
        if (mOldServerConfig) {
            const std::string oldName =
                GetFileMd5Name("dllfiles.txt", mOldServerConfig->codemd5.value_or(""));
            const std::string p = updatePath + "/" + oldName;
            if (!RefuseOutside(oldName) && FileSystem::Exists(p)) {
                Log::Info(" olldlls " + p + " ");
                const std::set<std::string> current(lines.begin(), lines.end());
                co_await GetFileData("file://" + p, [&](Platform::HttpRequest* request) {
                    if (!request) return;
                    std::set<std::string> seen;
                    for (auto& piece : SplitAll(request->Text(), '\n')) {
                        if (current.contains(piece) || !seen.insert(piece).second) continue;
                        auto fields = SplitAll(TrimBraces(piece), ',');
                        if (fields.size() < 2) continue;
                        const std::string stamped = GetFileMd5Name(fields[0], fields[1]);
                        if (RefuseOutside(stamped)) continue;
                        const std::string q = updatePath + "/" + stamped;
                        if (FileSystem::Exists(q)) {
                            Log::Info("删除旧文件 " + q);
                            FileSystem::Delete(q);
                        }
                    }
                });
            }
        }

        // 7. Download the missing files. Accepted files reach their names in batches, each made
        // durable with one flush; what a crash leaves staged is cleared here.
        Step = LoadDllStep::FilesDown;
        FileSystem::StagedWrites staging;
        FileSystem::StagedWrites::RemoveLeftovers(updatePath);
        auto& clock = Platform::Clock::Current();
        std::optional<double> batchStart;
        auto commit = [&] {
            staging.Commit();
            batchStart.reset();
        };
        for (auto& [name, digest] : manifest.Entries()) {
            const std::string dllname = GetFileMd5Name(name, digest);
            const std::string localpath = updatePath + "/" + dllname;
            if (FileSystem::Exists(localpath)) continue;
            ListedFile listed{digest, &staging};
            if (name.find("updateres.assetpak") != std::string::npos ||
                name.find("lua.assetpak") != std::string::npos) {
                // Later starts open the plain copy as it stands and never repair it, so it too
                // may only ever be whole: it is staged and committed with the stamped file.
                listed.plainCopy = updatePath + "/" + name;
            }
            co_await DownloadFile(
                updateServer, dllname,
                [&dllname](std::int32_t count) {
                    if (count <= 0) {
                        Log::Error("DownloadFile " + dllname + " Failed!");
                    } else {
                        Log::Info("DownloadFile " + dllname + " ok!");
                    }
                },
                &listed);
            if (listed.accepted) {
                if (!batchStart) batchStart = clock.RealtimeSinceStartup();
                if (staging.PendingBytes() >= kCommitBytes ||
                    clock.RealtimeSinceStartup() - *batchStart >= kCommitSeconds) {
                    commit();
                }
            } else {
                Log::Error("DownloadFile " + localpath + " " + dllname + " Failed!");
            }
        }
        commit();
    }

    // 8. Fetch the archives.
    Step = LoadDllStep::LoadAsb;
    InstallArchiveKey(config ? config->date : std::nullopt);
    const std::string archiveFolder = isNochange ? streamingAssets : updatePath;
    for (const char* stem : {"aot", "tkgame", "tkframework", "xhotfix/base"}) {
        const std::string asset = std::string(stem) + ".assetpak";
        std::string url;
        if (const std::string* digest = manifest.Find(asset)) {
            url = archiveFolder + "/" + GetFileMd5Name(asset, *digest);
        } else if (asset == "aot.assetpak") {
            url = streamingAssets + "/" + "aot.assetpak";
        } else {
            Log::Error("No Base AB :" + asset);
            continue;
        }
        url = AsClientLocation(url);
        Log::Info("dll ab load: " + url);
        co_await FetchArchive(asset, url, false);
    }
    onDownloadComplete();
}
