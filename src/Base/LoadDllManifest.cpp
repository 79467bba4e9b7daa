// The code manifest update: compare the server's code digest with the package's, read the
// manifest, sweep the files that only the previous manifest listed, download what is missing
// (each file checked against its digest), then fetch the four archives into the archive table.
// DownloadMD5File reads as its steps; each step is a routine of its own below, in call order.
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
#include "Platform/storage/IoWorker.h"
#include "Platform/storage/StagedWrites.h"
#include "TkSettings.h"

using Platform::Log;
namespace FileSystem = Platform::FileSystem;

namespace {

// Accepted downloads are made durable together once this much is staged, or once the oldest
// staged file has waited this long: one flush per batch instead of one per file, and a crash
// costs at most a batch.
constexpr std::uint64_t kCommitBytes = 4u << 20;
constexpr double kCommitSeconds = 1.0;

std::string TrimBraces(const std::string& piece) {
    auto first = piece.find_first_not_of("{}");
    if (first == std::string::npos) return {};
    auto last = piece.find_last_not_of("{}");
    return piece.substr(first, last - first + 1);
}

// Later starts open the plain copy of these archives as it stands and never repair it, so it too
// may only ever be whole: it is staged and committed with the stamped file.
bool KeepsPlainCopy(const std::string& name) {
    return name.find("updateres.assetpak") != std::string::npos ||
           name.find("lua.assetpak") != std::string::npos;
}

// The line that ends one listed download.
std::function<void(std::int32_t)> ReportDownload(const std::string& dllname) {
    return [dllname](std::int32_t count) {
        if (count <= 0) {
            Log::Error("DownloadFile " + dllname + " Failed!");
        } else {
            Log::Info("DownloadFile " + dllname + " ok!");
        }
    };
}

}  // namespace

// What one manifest update has settled so far, shared by its steps.
struct LoadDll::ManifestRun {
    std::shared_ptr<TKBase::ServerConfig> config;
    std::string codemd5;
    std::string updateServer;
    std::string updatePath;
    std::string streamingAssets;
    // The stamped manifest name, and where it is read from (the content server or the package).
    std::string dllfile;
    std::string downloadServer;
    // The package's code digest equals the server's: nothing to download.
    bool isNochange = false;
    bool manifestRead = false;
    std::vector<std::string> lines;
    CodeManifest manifest;
};

Platform::Routine LoadDll::DownloadMD5File(std::function<void()> onDownloadComplete) {
    ManifestRun run;
    run.config = TKBase::TKBaseData::mServerConfig;
    run.codemd5 = run.config ? run.config->codemd5.value_or("") : "";
    run.updateServer = UpdateServer.value_or("");
    run.updatePath = UpdatePath.value_or("");
    run.streamingAssets = Platform::Application::Current().PackagedFilesPath();
    run.dllfile = GetFileMd5Name(ServerListName, run.codemd5);
    run.downloadServer = run.updateServer;
    if (RefuseOutside(run.dllfile)) co_return;

    co_await ComparePackageDigest(run);
    co_await ReadManifest(run);
    if (!run.manifestRead) co_return;
    if (!run.isNochange) {
        co_await SweepObsoleteFiles(run);
        co_await DownloadListedFiles(run);
    }
    co_await FetchArchives(run);
    onDownloadComplete();
}

Platform::Routine LoadDll::ComparePackageDigest(ManifestRun& run) {
    auto& app = Platform::Application::Current();
    auto request = Platform::HttpRequest::Get("jar:file://" + app.PackagePath() + "!/assets/updatever.txt");
    co_await request->Send();
    std::string localMD5;
    if (request->Result() == Platform::HttpResult::Success) {
        localMD5 = request->Text();
    } else {
        Log::Error("Failed to read file: " + request->Error());
    }
    run.isNochange = run.config && run.config->codemd5 && *run.config->codemd5 == localMD5;
    if (FileSystem::Exists(run.updatePath + "/" + run.dllfile)) {
        // A stored copy: the manifest is read from the content server all the same.
    } else if (!run.isNochange) {
        Log::Info("md5 same oldMD5:" + run.codemd5 + "|||newMD5" + localMD5);
        const std::string& dllfile = run.dllfile;
        co_await DownloadFile(run.updateServer, dllfile, [&dllfile](std::int32_t count) {
            if (count <= 0) Log::Error("DownloadFile " + dllfile + " Failed!");
        });
    } else {
        run.downloadServer = run.streamingAssets + "/";
        Log::Info("md5 same");
    }
}

Platform::Routine LoadDll::ReadManifest(ManifestRun& run) {
    Step = LoadDllStep::ListDown;
    {
        auto request =
            BoundedGet(AsClientLocation(run.downloadServer + run.dllfile), TkSettings::ManifestMaxBytes);
        co_await request->Send();
        if (!request->Succeeded()) {
            Log::Error(run.downloadServer + run.dllfile + " is not exists");
            co_return;
        }
        run.lines = SplitAll(request->Text(), '\n');
        run.manifestRead = true;
    }
    Log::Info("Download dllfiles " + run.dllfile + " ");
    for (auto& line : run.lines) {
        std::string name;
        std::string digest;
        if (!ParseManifestEntry(line, name, digest)) continue;
        if (RefuseOutside(GetFileMd5Name(name, digest)) || RefuseOutside(name)) continue;
        run.manifest.Put(name, digest);
    }
    Log::Info("Download dllfiles " + run.dllfile + " OK :count = " + std::to_string(run.lines.size()));
}

Platform::Routine LoadDll::SweepObsoleteFiles(ManifestRun& run) {
    if (!mOldServerConfig) co_return;
    const std::string oldName = GetFileMd5Name("dllfiles.txt", mOldServerConfig->codemd5.value_or(""));
    const std::string p = run.updatePath + "/" + oldName;
    if (RefuseOutside(oldName) || !FileSystem::Exists(p)) co_return;
    Log::Info(" olldlls " + p + " ");
    const std::set<std::string> current(run.lines.begin(), run.lines.end());
    co_await GetFileData("file://" + p, [&](Platform::HttpRequest* request) {
        if (!request) return;
        std::set<std::string> seen;
        for (auto& piece : SplitAll(request->Text(), '\n')) {
            if (current.contains(piece) || !seen.insert(piece).second) continue;
            auto fields = SplitAll(TrimBraces(piece), ',');
            if (fields.size() < 2) continue;
            const std::string stamped = GetFileMd5Name(fields[0], fields[1]);
            if (RefuseOutside(stamped)) continue;
            const std::string q = run.updatePath + "/" + stamped;
            if (FileSystem::Exists(q)) {
                Log::Info("删除旧文件 " + q);
                FileSystem::Delete(q);
            }
        }
    });
}

Platform::Routine LoadDll::DownloadListedFiles(ManifestRun& run) {
    // Accepted files reach their names in batches, each made durable on the I/O worker while the
    // downloads and the frames go on; what a crash left staged is cleared first. A batch is
    // committed once it is large enough or its oldest file has waited long enough, checked after
    // each file and as each piece of a long download arrives.
    Step = LoadDllStep::FilesDown;
    FileSystem::StagedWrites staging;
    FileSystem::StagedWrites::RemoveLeftovers(run.updatePath);
    auto& clock = Platform::Clock::Current();
    auto& worker = Platform::IoWorker::Current();
    std::optional<double> batchStart;
    std::vector<std::shared_ptr<Platform::IoTask>> commits;
    auto commit = [&] {
        if (!staging.Empty()) commits.push_back(staging.CommitOn(worker));
        batchStart.reset();
    };
    auto commitWhenDue = [&] {
        if (batchStart && (staging.PendingBytes() >= kCommitBytes ||
                           clock.RealtimeSinceStartup() - *batchStart >= kCommitSeconds)) {
            commit();
        }
    };
    // A commit that failed ends the update, as it did when commits blocked.
    auto rethrowFailed = [&] {
        for (auto& task : commits) {
            if (task->IsDone()) task->Rethrow();
        }
    };
    for (auto& [name, digest] : run.manifest.Entries()) {
        rethrowFailed();
        const std::string dllname = GetFileMd5Name(name, digest);
        const std::string localpath = run.updatePath + "/" + dllname;
        if (FileSystem::Exists(localpath)) continue;
        ListedFile listed{digest, &staging};
        listed.onChunk = commitWhenDue;
        if (KeepsPlainCopy(name)) listed.plainCopy = run.updatePath + "/" + name;
        co_await DownloadFile(run.updateServer, dllname, ReportDownload(dllname), &listed);
        if (!listed.accepted) {
            Log::Error("DownloadFile " + localpath + " " + dllname + " Failed!");
            continue;
        }
        if (!batchStart) batchStart = clock.RealtimeSinceStartup();
        commitWhenDue();
    }
    commit();
    // Every file is on disk under its name before the archives are read from there.
    for (auto& task : commits) co_await *task;
}

Platform::Routine LoadDll::FetchArchives(ManifestRun& run) {
    Step = LoadDllStep::LoadAsb;
    InstallArchiveKey(run.config ? run.config->date : std::nullopt);
    const std::string archiveFolder = run.isNochange ? run.streamingAssets : run.updatePath;
    for (const char* stem : {"aot", "tkgame", "tkframework", "xhotfix/base"}) {
        const std::string asset = std::string(stem) + ".assetpak";
        std::string url;
        if (const std::string* digest = run.manifest.Find(asset)) {
            url = archiveFolder + "/" + GetFileMd5Name(asset, *digest);
        } else if (asset == "aot.assetpak") {
            url = run.streamingAssets + "/" + "aot.assetpak";
        } else {
            Log::Error("No Base AB :" + asset);
            continue;
        }
        url = AsClientLocation(url);
        Log::Info("dll ab load: " + url);
        co_await FetchArchive(asset, url, false);
    }
}
