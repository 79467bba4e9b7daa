// LauncherSteps: what the launcher tests do and look at over and over: the configuration URL of
// the bed's default version record, pressing the network-error dialog's "ok" where a user would,
// counting dialogs on screen, requests the server saw, events the host received and log lines.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/core/Log.h"
#include "Platform/host/Application.h"
#include "Platform/scene/Scene.h"
#include "Platform/ui/UiHitTest.h"
#include "support/LauncherBed.h"

namespace TestSupport {

// Where the launcher probes and fetches its configuration with the bed's default version record.
inline const std::string kConfigPath = "/version/10000000/android/serverinfo.txt";
inline const std::string kBackupPath = "/backup/10000000/android/serverinfo.txt";

// A server configuration text with this CDN and resource version.
inline std::string ServerConfigJson(const std::string& cdn, const std::string& resver = "10000002") {
    return R"({"cdn":")" + cdn + R"(","resver":")" + resver + R"(","codemd5":"X"})";
}

// A click at the centre of the dialog's button: half the width, 0.375 of the height from the bottom.
inline bool ClickOk(LauncherBed& bed) {
    auto& app = Platform::Application::Current();
    return Platform::UiHitTest::Click(bed.harness.engine.GetScene(),
                                      0.5f * static_cast<float>(app.ScreenWidth()),
                                      0.375f * static_cast<float>(app.ScreenHeight()));
}

// Dialog roots in the scene that are not on their way out.
inline int DialogsOnScreen(LauncherBed& bed) {
    int n = 0;
    for (auto& root : bed.harness.engine.GetScene().Roots())
        n += root->Name() == "NetworkErrorDialog" && !root->IsDestroyed();
    return n;
}

inline int RequestsTo(const LauncherBed& bed, const std::string& path) {
    auto seen = bed.server.Requests();
    return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](auto& r) { return r.path == path; }));
}

// Requests whose path starts with prefix, in the order the server saw them.
inline std::vector<std::string> RequestPaths(const LauncherBed& bed, const std::string& prefix = "/") {
    std::vector<std::string> paths;
    for (auto& r : bed.server.Requests()) {
        if (r.path.starts_with(prefix)) paths.push_back(r.path);
    }
    return paths;
}

// Whether the host activity received the event report.
inline bool Reported(const LauncherBed& bed, const std::string& event) {
    for (auto& [method, argument] : bed.activity->calls) {
        if (method == "platformEventReport" && argument.find("\"" + event + "\"") != std::string::npos)
            return true;
    }
    return false;
}

// Lines of this severity that are exactly the text.
inline int Lines(const LauncherBed& bed, Platform::LogType type, const std::string& text) {
    auto messages = bed.log.Messages(type);
    return static_cast<int>(std::count(messages.begin(), messages.end(), text));
}

// Index of the first message that starts with prefix, -1 when there is none.
inline int LineIndex(const LauncherBed& bed, const std::string& prefix) {
    auto messages = bed.log.Messages();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].starts_with(prefix)) return static_cast<int>(i);
    }
    return -1;
}

// The messages that start with prefix, in order.
inline std::vector<std::string> LinesStartingWith(const LauncherBed& bed, const std::string& prefix) {
    std::vector<std::string> found;
    for (auto& m : bed.log.Messages()) {
        if (m.starts_with(prefix)) found.push_back(m);
    }
    return found;
}

inline bool HandsOver(LauncherBed& bed, int maxFrames = 3000) {
    return bed.RunUntil([&] { return bed.launcher->HandedOver(); }, maxFrames);
}

}  // namespace TestSupport
