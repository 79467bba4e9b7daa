// What the host program reads from a run as it goes: the listed files that failed to download,
// whether the launch can still go forward, and, headless, the progress display drawn as text
// lines. Everything comes from what the system already shows: its log lines, the percentage
// text, the "Network Error" dialog in the scene and the HTTP client's counters.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "Platform/core/Log.h"

namespace Platform {
class Engine;
class UiText;
}  // namespace Platform

namespace Launcher {

// Exit statuses of the launcher (README, "The programs").
enum ExitStatus : int {
    kExitDone = 0,              // handed over with every listed file, or ran to its limit
    kExitLimit = 1,             // --exit-on-handover: the limit came first
    kExitBadStart = 2,          // bad arguments, no package, or a data folder it cannot write
    kExitFilesFailed = 3,       // --exit-on-handover: handed over, but listed files failed to download
    kExitCannotGoOn = 4,        // the launch stopped: no version record, configuration or manifest
    kExitRoutineError = 5,      // a top-level routine ended by an error
    kExitUnknownComponent = 6,  // a template names a component type no module registered
    kExitInternal = 70          // an error the program did not expect (EX_SOFTWARE)
};

class LaunchWatch {
public:
    // dataPath: the absolute data folder (the update directories lie below it). progress: where
    // the text lines go, or null for none.
    LaunchWatch(std::string dataPath, std::FILE* progress);
    ~LaunchWatch();
    LaunchWatch(const LaunchWatch&) = delete;
    LaunchWatch& operator=(const LaunchWatch&) = delete;

    // After each frame: draws the display's changes.
    void AfterFrame(Platform::Engine& engine, const Platform::UiText* tip);

    int FailedFiles() const { return failed_; }
    // Set once the launch can no longer go forward: the exit status and why.
    const std::optional<std::pair<int, std::string>>& Stopped() const { return stopped_; }

private:
    void OnLog(const std::string& message, const std::string& stackTrace, Platform::LogType type);
    void Print(const std::string& line);

    std::string dataPath_;
    std::FILE* progress_;
    int token_;
    int failed_ = 0;
    int fetched_ = 0;
    int listed_ = 0;
    std::string lastFile_;
    std::string shownTip_;
    bool dialogShown_ = false;
    std::optional<std::pair<int, std::string>> stopped_;
};

}  // namespace Launcher
