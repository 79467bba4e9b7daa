// The list-based download run: the version check, the three resource lists, every changed file
// streamed to disk through GDownloadHandler and recorded in the temp list, the commit of the new
// version, then the four archives into the archive table.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "Base/ArchiveKey.h"
#include "Base/LoadDll.h"
#include "Base/Scripts/GDownloadHandler.h"
#include "Platform/core/Clock.h"
#include "Platform/core/Log.h"
#include "Platform/host/Application.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/storage/FileSystem.h"
#include "TkSettings.h"

using Platform::Log;
namespace FileSystem = Platform::FileSystem;

namespace {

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
void RemoveStrayWrites(const std::string& folder, std::initializer_list<std::string> names) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const auto& stem : names) {
            if (name.starts_with(stem + ".tmp")) FileSystem::Delete(it->path());
        }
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

Platform::Routine LoadDll::DownLoadAssets(std::function<void()> onDownloadComplete,
                                          std::function<void()> onExcptionFunc) {
    // The start step makes the wait list; a launcher whose start step ended early has none yet.
    if (!m_packWairDownList[0]) m_packWairDownList[0] = std::make_shared<PackWairDownList>();
    auto& wait = *m_packWairDownList[0];
    const std::string updatePath = UpdatePath.value_or("");

    // Version check.
    Step = LoadDllStep::VerCheck;
    bool isDllChange = false;
    co_await CheckPackage(UpdateServer.value_or(""), ServerVerName, LocalVerName,
                          [&](bool isChange, const String& /*oldmd5*/, const String& newmd5) {
                              progressValue = P_VerCheck;
                              if (isChange) {
                                  isDllChange = true;
                                  wait.md5 = newmd5.value_or("");
                                  wait.isChange = true;
                              }
                          });

    bool listFetched = false;
    if (!isDllChange) {
        Log::Info("Update : Dll No Change !");
    } else {
        // Lists.
        m_gameResDict.Clear();
        m_localResDict.Clear();
        m_tempResDict.Clear();
        Step = LoadDllStep::ListDown;
        co_await LoadLocalResourceMap();
        LoadTempResourceMap();
        co_await DownloadFile(UpdateServer.value_or(""), ServerListName, [&](std::int32_t count) {
            progressValue = P_ListDown;
            if (count <= 0) {
                Log::Info("File not exist : " + updatePath + ServerListName);
                return;
            }
            listFetched = true;
            const auto start = std::chrono::steady_clock::now();
            LoadServerResourceMap();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            Log::Info("LoadServerResourceMap " + updatePath + ServerListName + " Count(" +
                      std::to_string(m_gameResDict.Size()) + ")  耗时:" + std::to_string(ms) + "ms ");
        });

        // Choosing what to fetch. A run starts from an empty wait list and counters: what an
        // earlier run left queued would otherwise fail this run's end test as well.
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
        const std::string downloadServer = UpdateServer.value_or("");
        const auto count = static_cast<std::int32_t>(wait.list.size());
        Log::Info("downloadServer : " + downloadServer + " Total:" + std::to_string(count));
        std::int32_t i = 0;
        const std::string tempListFile = updatePath + TempListName;
        std::unique_ptr<FileSystem::AppendFile> fs;
        if (count >= 1) fs = std::make_unique<FileSystem::AppendFile>(tempListFile);

        // Fetching. A file gets a bounded number of attempts with a pause between them; one that
        // runs out of them ends the fetching, and the end test then takes the error path.
        const int maxAttempts =
            TkSettings::ListFileAttempts > 0 ? static_cast<int>(TkSettings::ListFileAttempts) : 1;
        int attempts = 0;
        while (i < count) {
            m_wairDownCount = count - 1 - i;
            const auto& entry = *wait.list[static_cast<std::size_t>(i)];
            const std::string namePath = entry.md5Path.value_or("");
            const std::string md5 = entry.md5.value_or("");
            const std::string path = downloadServer + namePath + "?v=" + md5;
            if (RefuseOutside(namePath)) break;
            const std::string target = updatePath + namePath;
            bool completed = false;
            {
                auto request = BoundedGet(path, TkSettings::HttpMaxFileBytes);
                FileSystem::Delete(target + ".temp");
                auto handler = std::make_shared<GDownloadHandler>(target);
                handler->ExpectMd5(md5);
                handler->OnFinish = [&](std::int32_t size) {
                    if (size <= 0) {
                        Log::Error("File Download Failded : " + path);
                        return;
                    }
                    // The handler moved the file into place only because its digest matched.
                    if (m_gameResDict.Contains(namePath) && fs && fs->IsOpen()) {
                        fs->Write(AsBytes("{'" + namePath + "','" + md5 + "','1'}\n"));
                    }
                    completed = true;
                    ++m_downDownCount;
                    ++i;
                    Log::Info("File " + namePath + " DownSize : " + std::to_string(size));
                };
                request->SetHandler(handler);
                co_await request->Send();
                if (request->Result() != Platform::HttpResult::Success) {
                    Log::Error("File Download Error : " + path);
                }
                handler->Dispose();
            }
            if (completed) {
                attempts = 0;
                continue;
            }
            if (++attempts >= maxAttempts) {
                Log::Error("File Download gave up after " + std::to_string(attempts) + " attempts : " + path);
                break;
            }
            co_await Platform::WaitSeconds(static_cast<double>(TkSettings::ListFileRetryMs) / 1000.0);
        }

        // End test.
        if (fs) fs->Close();
        if (listFetched) {
            if (m_wairDownCount < 1 && m_downDownCount == count) {
                // Commit. The stored files are made durable first; the list moves into place
                // before "ver.txt" names its version, so an interruption anywhere leaves either
                // the old version (the next run finds every fetched file recorded and commits) or
                // the new version with its own list.
                wait.list.clear();
                m_wairDownCount = 0;
                m_downDownCount = 0;
                const std::string verFile = updatePath + LocalVerName;
                Log::Info("Write Ver.txt: " + verFile);
                RemoveStrayWrites(updatePath, {LocalVerName, TempListName});
                if (count > 0) FileSystem::SyncFileSystem(updatePath);
                wait.isChange = false;
                const std::string serverList = updatePath + ServerListName;
                if (FileSystem::Exists(serverList)) {
                    FileSystem::Move(serverList, updatePath + LocalListName);
                    FileSystem::SyncFolder(updatePath);
                }
                FileSystem::WriteAllBytesAtomic(verFile, AsBytes(wait.md5 + "\n"));
                FileSystem::Delete(tempListFile);
                FileSystem::SyncFolder(updatePath);
                progressValue = P_FilesDown;
            } else {
                // Error path.
                Log::Error(Fill("下载异常 已下载{0} 等待数:{1} 总文件数:{2}",
                                {std::to_string(m_downDownCount), std::to_string(m_wairDownCount),
                                 std::to_string(count)}));
                co_await Platform::WaitSeconds(1);
                ShowNetworkErrorDialog(Fill("Download Error\xEF\xBC\x9A({0}/{1}), retry",
                                            {std::to_string(m_downDownCount), std::to_string(count)}));
                if (onExcptionFunc) onExcptionFunc();
                co_return;
            }
        }
    }

    // Archive fetch.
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
    isNetPass = true;
    onDownloadComplete();
}
