// LoadDll: the launcher component of the start scene. It reads the version record, holds at the
// network gate until the version server answers, fetches the server configuration, chooses the
// update and content-server directories, brings the code files up to date from the code manifest,
// fetches and deciphers the archives, loads the code modules and hands over to the game.
//
// The whole call order, start to hand-over:
//   OnStarted -> GetLocalVersion, TryStartLaunch -> StartLaunch -> RunLaunch:
//     CheckInternetConnection (until it passes; ShowNetworkErrorDialog between tries),
//     GetVersionInfo, ShowStartBackground, DownloadMD5File:
//       ComparePackageDigest, ReadManifest, SweepObsoleteFiles, DownloadListedFiles,
//       FetchArchives, then its completion StartGame -> Clear (waits for "GameLauncher") -> isClose.
//
// Every name, field and log text below is an interface: the game code, the host and the tests know
// them as they are (docs/decisions.md). Members are defined by concern: LoadDllLaunch.cpp (start
// step, launch sequence, start background, host messages), LoadDllConfig.cpp (version record,
// configuration fetch, accessors), LoadDllNetwork.cpp (probe and dialog), LoadDllProgress.cpp,
// LoadDllFetch.cpp (file fetch routines), LoadDllManifest.cpp (code manifest update and archive
// fetch), LoadDllArchives.cpp (archive table access), LoadDllGameStart.cpp (game start, hand-over).
// The update modes that nothing in the system starts, for the game code: LoadDllListVersion.cpp
// (version check and resource lists), LoadDllListDownload.cpp (the list-based download run),
// LoadDllUnpack.cpp (the package unpacker), LoadDllWeb.cpp (the web variant of the archive fetch).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/OrderedMap.h"
#include "ExternFunc/TKBaseData.h"
#include "Platform/core/ProcessState.h"
#include "Platform/scene/Component.h"
#include "Platform/scene/Routine.h"

namespace Platform {
namespace FileSystem {
class StagedWrites;
}
class SceneObject;
class UiText;
class UiSlider;
class HttpRequest;
class AssetArchive;
}  // namespace Platform

class LoadDll : public Platform::Component {
    // ---- The public interface: the game code, the host and the start scene. ----
public:
    using Bytes = std::vector<std::uint8_t>;
    using String = std::optional<std::string>;

    static inline String m_sLog;
    static inline LoadDll* Instance = nullptr;
    // The list objects themselves: a change made through them is seen by every later reader.
    static std::vector<std::string>& GameAssemblyNames();
    static inline std::vector<std::string> HotfixList;
    static std::vector<std::string>& AOTMetaAssemblyNames();
    static constexpr const char* GameVersionFile = "GameVersion.json";

    // Set by the start scene; either may be absent.
    std::shared_ptr<Platform::UiText> UpdateTip;
    std::shared_ptr<Platform::UiSlider> ProgressBar;

    LoadDll();
    ~LoadDll() override;
    LoadDll(const LoadDll&) = delete;
    LoadDll& operator=(const LoadDll&) = delete;
    std::string TypeName() const override { return "LoadDll"; }

    static String GetBaseVersion();
    static String GetGameResVersion();
    static String GetUpdateServer();
    static String GetUpdatePath();
    static std::string GetPlatform();
    static std::string GetRelativePath();
    static Bytes& ChangeBytes(Bytes& src, std::uint8_t mask);
    static std::shared_ptr<Bytes> GetEncryptAssetData(const std::string& dllName);
    static std::shared_ptr<Bytes> GetAssetData(const std::string& dllName);

    // Host SDK messages.
    void OnSdkInitSuccess(const String& data);
    void OnSdkInitFail(const String& data);

    // Whether the game has taken over (the host program ends its run on it).
    bool HandedOver() const { return isClose; }

    // One entry of a resource list of the list-based updater.
    struct ResInfo {
        String md5;
        String md5Path;
        std::int32_t pack = 0;
        std::int32_t priority = 0;
        std::int32_t size = 0;
    };
    // Resource-list entries by path, walked in the order each path was first listed.
    using ResMap = OrderedMap<std::shared_ptr<ResInfo>>;

    // ---- Notifications. ----
protected:
    void OnStarted() override;
    void OnFrame() override;
    void OnDestroyed() override;

    // ---- Launch state: the version record, configuration, directories, gate and display. ----
private:
    friend class LoadDllTestAccess;
    enum class LoadDllStep : std::int32_t { VerCheck = 0, ListDown = 1, FilesDown = 2, LoadAsb = 3 };

    static inline std::string sPlatform = "android";
    static inline String UpdateServer;
    static inline String UpdatePath;
    // One place for each record: the launcher's names refer to the holder the game code reads.
    static inline std::shared_ptr<TKBase::B_GameVersion>& mLocalVersion = TKBase::TKBaseData::mLocalVersion;
    static inline String& mGameResVersion = TKBase::TKBaseData::mGameResVersion;
    static inline std::shared_ptr<TKBase::ServerConfig>& mServerConfig = TKBase::TKBaseData::mServerConfig;
    // The configuration of the previous run, read only for the obsolete-file sweep.
    static inline std::shared_ptr<TKBase::ServerConfig> mOldServerConfig;
    static inline std::shared_ptr<Platform::SceneObject> backgroundObject;

    LoadDllStep Step = LoadDllStep::VerCheck;
    const float P_VerCheck = 10;
    const float P_ListDown = 20;
    const float P_FilesDown = 95;
    const float P_LoadAsb = 100;
    float progressValue = 0;
    String sGameResVersion;
    bool isClose = false;
    bool isNetPass = false;
    std::shared_ptr<Platform::SceneObject> m_Dialog;
    Platform::EndOfFrame waitFrame;
    // One launch at a time, and none after the game start (docs/decisions.md).
    bool launchRunning_ = false;
    bool gameStarted_ = false;

    // The archive table: archive name to its fetched (still enciphered) bytes.
    static inline std::map<std::string, std::shared_ptr<Bytes>> s_assetDatas;
    static inline std::map<std::string, std::shared_ptr<Platform::AssetArchive>> s_Archive;

    // Launch sequence.
    void TryStartLaunch();
    Platform::Routine StartLaunch();
    Platform::Routine RunLaunch();
    Platform::Routine ShowStartBackground();

    // Configuration.
    void GetLocalVersion();
    Platform::Routine GetVersionInfo();

    // Network gate.
    Platform::Routine CheckInternetConnection(std::string url);
    void ShowNetworkErrorDialog(const std::string& msg);
    void DialogClose();

    // Progress.
    void UpdateProgress();
    void UpdateProcess(int curFinish, int totalNum);
    float Ceiling() const;

    // Code manifest update and archive fetch, in call order.
    struct ManifestRun;
    Platform::Routine DownloadMD5File(std::function<void()> onDownloadComplete);
    Platform::Routine ComparePackageDigest(ManifestRun& run);
    Platform::Routine ReadManifest(ManifestRun& run);
    Platform::Routine SweepObsoleteFiles(ManifestRun& run);
    Platform::Routine DownloadListedFiles(ManifestRun& run);
    Platform::Routine FetchArchives(ManifestRun& run);

    // Game start and hand-over.
    void StartGame();
    // The game start's own copy of an enciphered archive, deciphered: taken out of the archive
    // table and deciphered in its own memory when nothing else holds it (the table is emptied
    // right after the game start), else deciphered into a copy.
    static std::shared_ptr<Bytes> TakeDecipheredArchive(const std::string& dllName);
    static void LoadMetadataForAOTAssemblies();
    Platform::Routine Clear();

    // Every static back to its start-up value.
    static const Platform::ProcessState::Registrar resetRegistrar_;

    // ---- Shared by every update mode: file fetch routines and the list-based updater's state. ----
    struct PackWairDownList {
        std::vector<std::shared_ptr<ResInfo>> list;
        std::int32_t fileSize = 0;
        std::string md5;
        bool isChange = false;
    };

    const std::string ServerListName = "dllfiles.txt";
    const std::string LocalListName = "updatedllfiles.txt";
    const std::string TempListName = "tempdllfiles.txt";
    const std::string ServerVerName = "updatever.txt";
    const std::string LocalVerName = "ver.txt";
    ResMap m_gameResDict;
    ResMap m_localResDict;
    ResMap m_tempResDict;
    std::array<std::shared_ptr<PackWairDownList>, 1> m_packWairDownList;
    std::int32_t m_wairDownCount = 0;
    std::int32_t m_downDownCount = 0;

    static std::string GetFileMd5Name(const std::string& filename, const std::string& md5);
    Platform::Routine DownloadFile(std::string downloadServer, std::string fileName,
                                   std::function<void(std::int32_t)> onFinish);
    // A file that a manifest lists with its digest: the body is staged and hashed as it arrives
    // and kept only when its MD5 matches, so it reaches its name with the rest of its batch
    // (accepted tells). A plain copy, when asked for, is staged with it from the same bytes.
    // onChunk runs after each piece of the body is staged (the batch's timer is checked there).
    struct ListedFile {
        std::string md5;
        Platform::FileSystem::StagedWrites* staging = nullptr;
        std::optional<std::string> plainCopy;
        bool accepted = false;
        std::function<void()> onChunk;
    };
    Platform::Routine DownloadFile(std::string downloadServer, std::string fileName,
                                   std::function<void(std::int32_t)> onFinish, ListedFile* listed);
    static std::string AsClientLocation(const std::string& path);
    // True, with an error line naming it, for a name that would leave the update directory: an
    // unsafe or over-long name, or one that passes through a symbolic link below it.
    static bool RefuseOutside(const std::string& name);
    // True, with an error line, for a configuration or package value that is to become one folder
    // or file name and is not one safe name. An absent or empty value passes.
    static bool RefuseSegment(const std::string& field, const std::string& value);
    // A GET bounded by a body size and the low-speed limit of the build settings.
    static std::unique_ptr<Platform::HttpRequest> BoundedGet(std::string url, std::uint64_t maxBodyBytes);
    static Platform::Routine GetFileData(std::string fullpath,
                                         std::function<void(Platform::HttpRequest*)> onFinish);
    std::string GetWebRequestPath(const std::string& asset);
    // GET of one archive into the archive table under its plain name; a failure logs the
    // request's error text, as an error line when asked, and stores nothing.
    static Platform::Routine FetchArchive(std::string asset, std::string url, bool failureIsError);

    // ---- The update modes that nothing in the system starts. ----
    // Version check and resource lists (LoadDllListVersion.cpp).
    Platform::Routine CheckPackage(std::string downloadServer, std::string sVerName, std::string lVerName,
                                   std::function<void(bool, String, String)> onFinish);
    Platform::Routine LoadLocalResourceMap();
    void LoadTempResourceMap();
    static void LoadResourceMap(const String& content, ResMap& resMap);
    void LoadServerResourceMap();
    // List-based download run (LoadDllListDownload.cpp), in call order.
    struct ListRun;
    Platform::Routine DownLoadAssets(std::function<void()> onDownloadComplete,
                                     std::function<void()> onExcptionFunc);
    Platform::Routine CheckListVersion(ListRun& run);
    Platform::Routine FetchResourceLists(ListRun& run);
    void QueueChangedFiles(ListRun& run);
    Platform::Routine FetchQueuedFiles(ListRun& run);
    Platform::Routine FetchQueuedFile(ListRun& run, const ResInfo& entry, bool& completed);
    Platform::Routine CommitListVersion(ListRun& run);
    std::vector<std::filesystem::path> StoredListFiles(const ListRun& run) const;
    Platform::Routine ListErrorPath(ListRun& run, std::function<void()> onExcptionFunc);
    Platform::Routine FetchListArchives();
    // Package unpacker (LoadDllUnpack.cpp).
    Platform::Routine UnPackFiles();
    // Web variant of the archive fetch (LoadDllWeb.cpp).
    static Platform::Routine DownloadWebGL(std::function<void()> onDownloadComplete);

    void OnDownException() {}
    void OnResponseHost() {}
};
