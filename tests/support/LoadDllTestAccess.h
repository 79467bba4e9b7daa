// Read access to the launcher's private state for tests (LoadDll befriends this class).
#pragma once

#include "Base/LoadDll.h"

// Static forwarders to private members. The friendship is tied to this class's name and scope, so
// renaming it or moving it into TestSupport would cut off the access. Accessors that take no
// launcher reach static state, which is shared by every launcher in the process.
class LoadDllTestAccess {
public:
    static bool IsNetPass(const LoadDll& l) { return l.isNetPass; }
    // Given as an int so that tests need not name the private enum; SetStep casts back without a
    // range check.
    static int Step(const LoadDll& l) { return static_cast<int>(l.Step); }
    static float Progress(const LoadDll& l) { return l.progressValue; }
    static void SetProgress(LoadDll& l, float v) { l.progressValue = v; }
    static void SetStep(LoadDll& l, int step) { l.Step = static_cast<LoadDll::LoadDllStep>(step); }
    // A reference to the member itself: it shows later changes and must not be used after the
    // launcher is gone.
    static const std::shared_ptr<Platform::SceneObject>& Dialog(const LoadDll& l) { return l.m_Dialog; }
    static LoadDll::String UpdatePath() { return LoadDll::UpdatePath; }
    static LoadDll::String UpdateServer() { return LoadDll::UpdateServer; }
    // Refers to the static pointer, so it follows a replaced configuration. Copy the shared_ptr to
    // compare the one before with the one after.
    static const std::shared_ptr<TKBase::ServerConfig>& ServerConfig() { return LoadDll::mServerConfig; }
    static const std::shared_ptr<TKBase::ServerConfig>& OldServerConfig() {
        return LoadDll::mOldServerConfig;
    }
    static const std::shared_ptr<TKBase::B_GameVersion>& LocalVersion() { return LoadDll::mLocalVersion; }
    static const std::shared_ptr<Platform::SceneObject>& Background() { return LoadDll::backgroundObject; }
    static std::size_t ArchiveCount() { return LoadDll::s_assetDatas.size(); }
    static bool HasArchive(const std::string& name) { return LoadDll::s_assetDatas.contains(name); }
    static std::string FileMd5Name(const std::string& f, const std::string& m) {
        return LoadDll::GetFileMd5Name(f, m);
    }
    static std::string WebRequestPath(LoadDll& l, const std::string& asset) {
        return l.GetWebRequestPath(asset);
    }
    // Changes a static, so the value stays in place after the launcher that a test used is
    // destroyed, until something resets it.
    static void SetUpdatePath(std::string p) { LoadDll::UpdatePath = std::move(p); }
    static void SetGameResVersion(LoadDll::String v) { LoadDll::mGameResVersion = std::move(v); }
    static void SetClose(LoadDll& l) { l.isClose = true; }
    // Runs the launcher's whole-file download as a routine of the launcher.
    static void StartDownload(LoadDll& l, std::string server, std::string name,
                              std::function<void(std::int32_t)> done) {
        // Does not wait for the download to finish: the test has to run frames, for example with
        // RunUntil, until done has been called.
        l.StartRoutine(l.DownloadFile(std::move(server), std::move(name), std::move(done)));
    }
    static void SetUpdateServer(std::string s) { LoadDll::UpdateServer = std::move(s); }
    // The update modes that nothing in the system starts, run as routines of the launcher.
    static void StartDownLoadAssets(LoadDll& l, std::function<void()> done, std::function<void()> failed) {
        l.StartRoutine(l.DownLoadAssets(std::move(done), std::move(failed)));
    }
    // Takes no callback, so a test has to watch the launcher's state to learn how far it got.
    static void StartUnPackFiles(LoadDll& l) { l.StartRoutine(l.UnPackFiles()); }
    static void StartDownloadWebGL(LoadDll& l, std::function<void()> done) {
        // The routine function is static; l only serves to run it.
        l.StartRoutine(LoadDll::DownloadWebGL(std::move(done)));
    }
    static void StartCheckPackage(LoadDll& l, std::string server,
                                  std::function<void(bool, LoadDll::String, LoadDll::String)> done) {
        // The two version file names come from the launcher itself, so a test picks only the
        // server.
        l.StartRoutine(l.CheckPackage(std::move(server), l.ServerVerName, l.LocalVerName, std::move(done)));
    }
    static void StartLoadLocalResourceMap(LoadDll& l) { l.StartRoutine(l.LoadLocalResourceMap()); }
    static void LoadResourceMap(const LoadDll::String& content, LoadDll::ResMap& map) {
        // Fills the caller's map and needs no launcher, unlike the two loaders below.
        LoadDll::LoadResourceMap(content, map);
    }
    static void LoadServerResourceMap(LoadDll& l) { l.LoadServerResourceMap(); }
    static void LoadTempResourceMap(LoadDll& l) { l.LoadTempResourceMap(); }
    // These three maps are returned as mutable references, so a test can fill them directly before
    // it runs a step.
    static LoadDll::ResMap& GameRes(LoadDll& l) { return l.m_gameResDict; }
    static LoadDll::ResMap& LocalRes(LoadDll& l) { return l.m_localResDict; }
    static LoadDll::ResMap& TempRes(LoadDll& l) { return l.m_tempResDict; }
    static std::size_t Queued(const LoadDll& l) {
        // Looks at slot 0 alone. A missing list counts as 0, the same as an empty one.
        return l.m_packWairDownList[0] ? l.m_packWairDownList[0]->list.size() : 0;
    }
    // The pair holds m_wairDownCount first, then m_downDownCount.
    static std::pair<int, int> Counters(const LoadDll& l) { return {l.m_wairDownCount, l.m_downDownCount}; }
    static const std::map<std::string, std::shared_ptr<LoadDll::Bytes>>& Archives() {
        // The live map, not a snapshot: its contents change as archives are added or removed.
        return LoadDll::s_assetDatas;
    }
    static void StartGetFileData(LoadDll& l, std::string path,
                                 std::function<void(Platform::HttpRequest*)> done) {
        l.StartRoutine(LoadDll::GetFileData(std::move(path), std::move(done)));
    }
};
