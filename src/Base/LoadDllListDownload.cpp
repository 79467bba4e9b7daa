// The list-based download run: the version check, the three resource lists, every changed file
// streamed to disk through GDownloadHandler and recorded in the temp list, the commit of the new
// version, then the four archives into the archive table. DownLoadAssets reads as its steps; each
// step is a routine of its own below, in call order.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "Base/ArchiveKey.h"
#include "Base/LoadDll.h"
#include "Base/Scripts/GDownloadHandler.h"
#include "Platform/core/Clock.h"
#include "Platform/core/Log.h"
#include "Platform/host/Application.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/storage/FileSystem.h"
#include "Platform/storage/IoWorker.h"
#include "TkSettings.h"

using Platform::Log;
namespace FileSystem = Platform::FileSystem;

namespace {

// The fetched files are flushed each time this much more has landed (docs/decisions.md).
constexpr std::int64_t kListFlushStep = std::int64_t{8} << 20;

std::string Fill(std::string format, std::initializer_list<std::string> values) {
    int n = 0;
    for (const auto& value : values) {
        const std::string slot = "{" + std::to_string(n++) + "}";
        auto at = format.find(slot);
        if (at != std::string::npos) format.replace(at, slot.size(), value);
    }
    return format;
}

std::span<const std::uint8_t> AsBytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Removes what an interrupted whole-file write of one of these names left beside it.
void RemoveStrayWrites(const std::string& folder, const std::vector<std::string>& names) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const auto& stem : names) {
            if (name.starts_with(stem + ".tmp")) FileSystem::Delete(it->path());
        }
    }
}

// Adds the folder that holds the file, and every folder between it and the root: the name the
// file got (and the folders made for it) become durable with these.
void AddFoldersUpTo(std::set<FileSystem::Path>& folders, const FileSystem::Path& file,
                    const std::string& root) {
    FileSystem::Path top = FileSystem::Path(root).lexically_normal();
    if (!top.has_filename()) top = top.parent_path();
    for (auto folder = file.lexically_normal().parent_path();; folder = folder.parent_path()) {
        if (!folders.insert(folder).second || folder == top || !folder.has_relative_path()) break;
    }
}

}  // namespace

Platform::Routine LoadDll::FetchArchive(std::string asset, std::string url, bool failureIsError) {
    auto request = BoundedGet(std::move(url), TkSettings::HttpMaxFileBytes);
    co_await request->Send();
    if (request->Result() == Platform::HttpResult::Success) {
        s_assetDatas[asset] = std::make_shared<Bytes>(request->TakeBytes());
    } else {
        Log::Write(failureIsError ? Platform::LogType::Error : Platform::LogType::Log, request->Error());
    }
}

// What one download run has settled so far, shared by its steps.
struct LoadDll::ListRun {
    std::string updatePath;
    bool isDllChange = false;
    bool listFetched = false;
    std::string downloadServer;
    std::int32_t count = 0;
    std::int32_t i = 0;
    std::string tempListFile;
    std::unique_ptr<FileSystem::AppendFile> fs;
    // The stored files this run fetched and has not flushed yet; the commit makes them durable.
    std::vector<FileSystem::Path> fetched;
    std::int64_t fetchedBytes = 0;
    // The flushes of earlier files, made while the run went on; the commit waits for them.
    std::vector<std::shared_ptr<Platform::IoTask>> flushes;
    // The folders that got new names.
    std::set<FileSystem::Path> folders;
};

Platform::Routine LoadDll::DownLoadAssets(std::function<void()> onDownloadComplete,
                                          std::function<void()> onExcptionFunc) {
    // The start step makes the wait list; a launcher whose start step ended early has none yet.
    if (!m_packWairDownList[0]) m_packWairDownList[0] = std::make_shared<PackWairDownList>();
    ListRun run;
    run.updatePath = UpdatePath.value_or("");
    co_await CheckListVersion(run);
    if (!run.isDllChange) {
        Log::Info("Update : Dll No Change !");
    } else {
        co_await FetchResourceLists(run);
        QueueChangedFiles(run);
        co_await FetchQueuedFiles(run);
        if (run.listFetched) {
            if (m_wairDownCount >= 1 || m_downDownCount != run.count) {
                co_await ListErrorPath(run, std::move(onExcptionFunc));
                co_return;
            }
            co_await CommitListVersion(run);
        }
    }
    co_await FetchListArchives();
    isNetPass = true;
    onDownloadComplete();
}

Platform::Routine LoadDll::CheckListVersion(ListRun& run) {
    Step = LoadDllStep::VerCheck;
    auto& wait = *m_packWairDownList[0];
    co_await CheckPackage(UpdateServer.value_or(""), ServerVerName, LocalVerName,
                          [&](bool isChange, const String& /*oldmd5*/, const String& newmd5) {
                              progressValue = P_VerCheck;
                              if (isChange) {
                                  run.isDllChange = true;
                                  wait.md5 = newmd5.value_or("");
                                  wait.isChange = true;
                              }
                          });
}

Platform::Routine LoadDll::FetchResourceLists(ListRun& run) {
    m_gameResDict.Clear();
    m_localResDict.Clear();
    m_tempResDict.Clear();
    Step = LoadDllStep::ListDown;
    co_await LoadLocalResourceMap();
    LoadTempResourceMap();
    co_await DownloadFile(UpdateServer.value_or(""), ServerListName, [&](std::int32_t count) {
        progressValue = P_ListDown;
        if (count <= 0) {
            Log::Info("File not exist : " + run.updatePath + ServerListName);
            return;
        }
        run.listFetched = true;
        const auto start = std::chrono::steady_clock::now();
        LoadServerResourceMap();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        Log::Info("LoadServerResourceMap " + run.updatePath + ServerListName + " Count(" +
                  std::to_string(m_gameResDict.Size()) + ")  耗时:" + std::to_string(ms) + "ms ");
    });
}

void LoadDll::QueueChangedFiles(ListRun& run) {
    // A run starts from an empty wait list and counters: what an earlier run left queued would
    // otherwise fail this run's end test as well.
    auto& wait = *m_packWairDownList[0];
    wait.list.clear();
    wait.fileSize = 0;
    m_wairDownCount = 0;
    m_downDownCount = 0;
    for (const auto& [path, info] : m_gameResDict) {
        const auto* local = m_localResDict.Find(path);
        if (local && (*local)->md5 == info->md5) continue;
        const auto* temp = m_tempResDict.Find(path);
        if (temp && (*temp)->md5 == info->md5) continue;
        wait.list.push_back(info);
        wait.fileSize += info->size;
    }
    Step = LoadDllStep::FilesDown;
    run.downloadServer = UpdateServer.value_or("");
    run.count = static_cast<std::int32_t>(wait.list.size());
    Log::Info("downloadServer : " + run.downloadServer + " Total:" + std::to_string(run.count));
    run.i = 0;
    run.tempListFile = run.updatePath + TempListName;
    if (run.count >= 1) run.fs = std::make_unique<FileSystem::AppendFile>(run.tempListFile);
}

Platform::Routine LoadDll::FetchQueuedFiles(ListRun& run) {
    // A file gets a bounded number of attempts with a pause between them; one that runs out of
    // them ends the fetching, and the end test then takes the error path.
    const int maxAttempts =
        TkSettings::ListFileAttempts > 0 ? static_cast<int>(TkSettings::ListFileAttempts) : 1;
    int attempts = 0;
    while (run.i < run.count) {
        m_wairDownCount = run.count - 1 - run.i;
        const auto& entry = *m_packWairDownList[0]->list[static_cast<std::size_t>(run.i)];
        const std::string namePath = entry.md5Path.value_or("");
        if (RefuseOutside(namePath)) break;
        bool completed = false;
        co_await FetchQueuedFile(run, entry, completed);
        if (completed) {
            attempts = 0;
            continue;
        }
        if (++attempts >= maxAttempts) {
            Log::Error("File Download gave up after " + std::to_string(attempts) +
                       " attempts : " + run.downloadServer + namePath + "?v=" + entry.md5.value_or(""));
            break;
        }
        co_await Platform::WaitSeconds(static_cast<double>(TkSettings::ListFileRetryMs) / 1000.0);
    }
    if (run.fs) run.fs->Close();
}

Platform::Routine LoadDll::FetchQueuedFile(ListRun& run, const ResInfo& entry, bool& completed) {
    const std::string namePath = entry.md5Path.value_or("");
    const std::string md5 = entry.md5.value_or("");
    const std::string path = run.downloadServer + namePath + "?v=" + md5;
    const std::string target = run.updatePath + namePath;
    auto request = BoundedGet(path, TkSettings::HttpMaxFileBytes);
    FileSystem::Delete(target + ".temp");
    auto handler = std::make_shared<GDownloadHandler>(target);
    handler->ExpectMd5(md5);
    std::int32_t received = 0;
    handler->OnFinish = [&](std::int32_t size) {
        received = size;
        if (size <= 0) {
            Log::Error("File Download Failded : " + path);
            return;
        }
        // The handler moved the file into place only because its digest matched.
        if (m_gameResDict.Contains(namePath) && run.fs && run.fs->IsOpen()) {
            run.fs->Write(AsBytes("{'" + namePath + "','" + md5 + "','1'}\n"));
        }
        completed = true;
        ++m_downDownCount;
        ++run.i;
        Log::Info("File " + namePath + " DownSize : " + std::to_string(size));
    };
    request->SetHandler(handler);
    co_await request->Send();
    if (request->Result() != Platform::HttpResult::Success) Log::Error("File Download Error : " + path);
    handler->Dispose();
    if (!completed) co_return;
    // Its data starts on its way to disk now, on the I/O worker, and every few MiB the files
    // fetched so far are flushed there while the run goes on: the commit then finds little left
    // to wait for (a flush costs in proportion to the data it finds unflushed).
    run.fetched.emplace_back(target);
    run.fetchedBytes += received;
    AddFoldersUpTo(run.folders, target, run.updatePath);
    auto& worker = Platform::IoWorker::Current();
    if (run.fetchedBytes < kListFlushStep) {
        worker.Run([target] { FileSystem::StartWriteback(target); });
        co_return;
    }
    run.flushes.push_back(worker.Run([files = std::move(run.fetched)] { FileSystem::FlushFiles(files); }));
    run.fetched.clear();
    run.fetchedBytes = 0;
}

Platform::Routine LoadDll::CommitListVersion(ListRun& run) {
    // The stored files are made durable first; the list moves into place and the temp list goes
    // before "ver.txt" names its version, so an interruption anywhere leaves either the old
    // version (the next run finds the fetched files recorded or already listed, and commits) or
    // the new version with its own list and nothing left over. The disk work runs on the I/O
    // worker, in this order, while the frames go on.
    auto& wait = *m_packWairDownList[0];
    wait.list.clear();
    m_wairDownCount = 0;
    m_downDownCount = 0;
    const std::string verFile = run.updatePath + LocalVerName;
    Log::Info("Write Ver.txt: " + verFile);
    // An early flush that failed fails the commit: its files may not be on disk.
    for (const auto& flush : run.flushes) co_await *flush;
    auto stored = StoredListFiles(run);
    auto folders = run.folders;
    for (const auto& file : stored) AddFoldersUpTo(folders, file, run.updatePath);
    auto committed = Platform::IoWorker::Current().Run(
        [updatePath = run.updatePath, stored = std::move(stored), folders = std::move(folders), verFile,
         version = wait.md5 + "\n", serverList = run.updatePath + ServerListName,
         localList = run.updatePath + LocalListName, tempList = run.tempListFile,
         stems = std::vector<std::string>{LocalVerName, TempListName}] {
            RemoveStrayWrites(updatePath, stems);
            FileSystem::FlushFiles(stored);
            for (const auto& folder : folders) FileSystem::SyncFolder(folder);
            if (FileSystem::Exists(serverList)) {
                FileSystem::Move(serverList, localList);
                FileSystem::SyncFolder(updatePath);
            }
            // The temp list goes before "ver.txt" names the new version: once that version is
            // recorded no later run commits again, so a temp list left behind would stay for good.
            FileSystem::Delete(tempList);
            FileSystem::SyncFolder(updatePath);
            FileSystem::WriteAllBytesAtomic(verFile, AsBytes(version));
        });
    co_await *committed;
    wait.isChange = false;
    progressValue = P_FilesDown;
}

std::vector<FileSystem::Path> LoadDll::StoredListFiles(const ListRun& run) const {
    // What this run fetched and has not flushed yet, and what an interrupted run fetched and
    // recorded in the temp list: the commit vouches for both.
    std::vector<FileSystem::Path> stored = run.fetched;
    for (const auto& [path, info] : m_tempResDict) {
        const auto* listed = m_gameResDict.Find(path);
        if (!listed || (*listed)->md5 != info->md5) continue;
        const auto file = FileSystem::ResolveInside(run.updatePath, path);
        if (file && FileSystem::Exists(*file)) stored.emplace_back(*file);
    }
    return stored;
}

Platform::Routine LoadDll::ListErrorPath(ListRun& run, std::function<void()> onExcptionFunc) {
    Log::Error(
        Fill("下载异常 已下载{0} 等待数:{1} 总文件数:{2}",
             {std::to_string(m_downDownCount), std::to_string(m_wairDownCount), std::to_string(run.count)}));
    co_await Platform::WaitSeconds(1);
    ShowNetworkErrorDialog(Fill("Download Error\xEF\xBC\x9A({0}/{1}), retry",
                                {std::to_string(m_downDownCount), std::to_string(run.count)}));
    if (onExcptionFunc) onExcptionFunc();
}

Platform::Routine LoadDll::FetchListArchives() {
    Step = LoadDllStep::LoadAsb;
    const auto config = TKBase::TKBaseData::mServerConfig;
    InstallArchiveKey(config ? config->date : std::nullopt);
    for (const char* name :
         {"aot.assetpak", "tkgame.assetpak", "tkframework.assetpak", "xhotfix/base.assetpak"}) {
        const std::string asset = name;
        std::string url;
        if (asset == "aot.assetpak" && !m_gameResDict.Contains(asset)) {
            url = AsClientLocation(Platform::Application::Current().PackagedFilesPath() + "/" + asset);
        } else {
            url = GetWebRequestPath(asset);
        }
        Log::Info("dll ab load: " + url);
        co_await FetchArchive(asset, url, false);
    }
}
