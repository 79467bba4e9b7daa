// LauncherBed: the launcher in its start scene on a manual-clock engine, with a directory app
// package, a persistent data folder, stored preferences, a scriptable host activity and a real
// HTTP server on 127.0.0.1 serving a folder. Every process-wide static of the system is reset
// first, so tests do not see each other's launches.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Base/LoadDll.h"
#include "Platform/core/Log.h"
#include "Platform/core/Services.h"
#include "Platform/host/Application.h"
#include "Platform/storage/Preferences.h"
#include "Platform/ui/UiSlider.h"
#include "Platform/ui/UiText.h"
#include "support/FrameHarness.h"
#include "support/ScriptableHost.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

namespace TestSupport {

class LauncherBed {
public:
    LauncherBed();
    ~LauncherBed();
    LauncherBed(const LauncherBed&) = delete;
    LauncherBed& operator=(const LauncherBed&) = delete;

    // Folders: the package (a directory package), the data folder and the server's root.
    std::filesystem::path PackageDir() const { return dir.Path() / "pkg"; }
    std::filesystem::path DataDir() const { return dir.Path() / "data"; }
    std::filesystem::path ServerRoot() const { return dir.Path() / "www"; }
    // "http://127.0.0.1:PORT" + path.
    std::string ServerUrl(const std::string& path = "") const;

    // res/GameVersion.json of the package; VersionServer and its backup default to this server.
    void WriteGameVersion(const std::string& json);
    // The record with both version servers at this server's "/version" and the given base version.
    void WriteDefaultGameVersion(const std::string& baseVersion = "10000000");
    // A file of the package ("assets/updatever.txt", "res/serverinfo.txt").
    void WritePackageFile(const std::string& entry, const std::string& content);
    // A file below the server's root ("version/10000000/android/serverinfo.txt").
    void WriteServerFile(const std::string& path, const std::string& content);

    // Opens the package, builds the start scene (without "StartView/RawImage" when
    // withBackground is false) and runs the first frame, so the launcher's start step has run.
    void Start(bool withBackground = true);
    // Ends the running launcher as a process exit would (scene, preferences, statics), then
    // starts a new one on the same folders and server: a restart of the app.
    void Restart(bool withBackground = true);
    // Frames until the condition holds; false when maxFrames ran out.
    bool RunUntil(const std::function<bool()>& condition, int maxFrames = 3000) {
        return harness.RunUntil(condition, maxFrames);
    }

    TempDir dir;
    // Before the engine, so it stops after the engine's client has closed its connections.
    TestHttpServer server;
    FrameHarness harness;
    ScriptableHost host;
    std::shared_ptr<ScriptedActivity> activity;
    Platform::LogCapture log;
    std::unique_ptr<Platform::Application> app;
    std::unique_ptr<Platform::Preferences> preferences;
    std::optional<Platform::ScopedCurrent<Platform::Application>> useApp;
    std::optional<Platform::ScopedCurrent<Platform::Preferences>> usePreferences;
    std::shared_ptr<LoadDll> launcher;
    std::shared_ptr<Platform::UiText> tip;
    std::shared_ptr<Platform::UiSlider> bar;

private:
    void Stop();
};

}  // namespace TestSupport
