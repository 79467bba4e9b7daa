// Application: where the program keeps its data and finds its package, the screen size, and the
// opened app package with its text resources. The programs make one and install it; tests make
// their own over temporary folders.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "Platform/storage/AppPackage.h"

namespace Platform {

class Application {
public:
    // The package may be absent (nothing packaged: no text resources, empty package paths).
    Application(std::string persistentDataPath, std::unique_ptr<AppPackage> package);

    // The folder for data that outlives the process; the program makes sure it exists.
    const std::string& PersistentDataPath() const { return persistentDataPath_; }
    // The packaged-files folder: an in-package URL for a zip package, a folder for a directory one.
    std::string PackagedFilesPath() const;
    std::string PackagePath() const;
    const AppPackage* Package() const { return package_.get(); }
    // A built-in text resource by name without extension; none when absent or without a package.
    std::optional<std::string> TextResource(const std::string& name) const;

    int ScreenWidth() const { return screenWidth_; }
    int ScreenHeight() const { return screenHeight_; }
    void SetScreenSize(int width, int height);

    // Keeps the device's screen from dimming; only a flag here.
    bool NeverSleep() const { return neverSleep_; }
    void SetNeverSleep(bool neverSleep) { neverSleep_ = neverSleep; }
    // This program never runs inside an authoring tool.
    bool IsInAuthoringTool() const { return false; }

    // The application in force; throws std::logic_error when none was installed.
    static Application& Current();
    static Application* CurrentOrNull();
    // The slot that ScopedCurrent<Application> installs into (core/Services.h).
    static std::atomic<Application*>& CurrentSlot();

private:
    std::string persistentDataPath_;
    std::unique_ptr<AppPackage> package_;
    int screenWidth_ = 1920;
    int screenHeight_ = 1080;
    bool neverSleep_ = false;
};

}  // namespace Platform
