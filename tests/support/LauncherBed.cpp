/*
 * Runs one launcher at a time over folders, a server and an engine that outlast it. The
 * constructor makes the folders and the host activity, Start builds the application, preferences
 * and scene, and Stop takes them down in reverse. Content files can be written before Start or
 * between two launches, because Restart leaves the folders alone.
 */
#include "support/LauncherBed.h"

#include "Platform/core/ProcessState.h"
#include "Platform/storage/AppPackage.h"
#include "launcher/StartScene.h"

namespace TestSupport {

namespace {
void ResetSystemStatics() {
    Platform::ProcessState::ResetAll();
}
}  // namespace

// The comma expression resets the statics and then yields the server's folder. Members are built
// in declaration order, so the reset comes before the server, the engine and everything declared
// after them.
LauncherBed::LauncherBed() : server((ResetSystemStatics(), dir.Path() / "www")) {
    std::filesystem::create_directories(PackageDir() / "assets");
    std::filesystem::create_directories(PackageDir() / "res");
    std::filesystem::create_directories(DataDir());
    activity = host.InstallActivity("com.tk.client.MainActivity");
}

LauncherBed::~LauncherBed() {
    Stop();
}

// Also works when nothing was started, as resetting empty pointers and optionals does nothing.
void LauncherBed::Stop() {
    // The scene goes before the application and preferences it reads.
    launcher.reset();
    tip.reset();
    bar.reset();
    auto& scene = harness.engine.GetScene();
    // Walks a copy of the root list, so Destroy may change the scene's own list during the loop.
    for (auto& root : std::vector(scene.Roots())) scene.Destroy(root.get());
    scene.FlushDestroyed();
    // Each scoped current ends before the object it points to is freed.
    useApp.reset();
    usePreferences.reset();
    preferences.reset();
    app.reset();
    ResetSystemStatics();
}

void LauncherBed::Restart(bool withBackground) {
    Stop();
    log.Clear();
    // Logged lines and host calls then belong to the new launch alone; the server's recorded
    // requests are not cleared here.
    activity->calls.clear();
    Start(withBackground);
}

std::string LauncherBed::ServerUrl(const std::string& path) const {
    return server.Url(path);
}

void LauncherBed::WriteGameVersion(const std::string& json) {
    WritePackageFile("res/GameVersion.json", json);
}

void LauncherBed::WriteDefaultGameVersion(const std::string& baseVersion) {
    // Values are pasted in unescaped, so baseVersion must not contain quotes or backslashes.
    WriteGameVersion(R"({"VersionServer":")" + ServerUrl("/version") + R"(","VersionServer_backup":")" +
                     ServerUrl("/backup") + R"(","BaseVersion":")" + baseVersion + R"("})");
}

void LauncherBed::WritePackageFile(const std::string& entry, const std::string& content) {
    dir.Write("pkg/" + entry, content);
}

void LauncherBed::WriteServerFile(const std::string& path, const std::string& content) {
    dir.Write("www/" + path, content);
}

void LauncherBed::Start(bool withBackground) {
    app = std::make_unique<Platform::Application>(DataDir().string(),
                                                  Platform::AppPackage::Open(PackageDir().string()));
    useApp.emplace(app.get());
    preferences = std::make_unique<Platform::Preferences>(DataDir());
    usePreferences.emplace(preferences.get());
    auto& scene = harness.engine.GetScene();
    launcher = Launcher::BuildStartScene(scene);
    if (!withBackground) scene.Destroy(scene.Find("StartView/RawImage"));
    tip = launcher->UpdateTip;
    bar = launcher->ProgressBar;
    harness.Step();
}

}  // namespace TestSupport
