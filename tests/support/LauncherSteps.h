// LauncherSteps: what the launcher tests do and look at over and over: the configuration URL of
// the bed's default version record, pressing the network-error dialog's "ok" where a user would,
// counting dialogs on screen, requests the server saw and exact log lines.
#pragma once

#include <algorithm>
#include <string>

#include "Platform/Application.h"
#include "Platform/Log.h"
#include "Platform/Scene.h"
#include "Platform/UiHitTest.h"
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

// Lines of this severity that are exactly the text.
inline int Lines(const LauncherBed& bed, Platform::LogType type, const std::string& text) {
    auto messages = bed.log.Messages(type);
    return static_cast<int>(std::count(messages.begin(), messages.end(), text));
}

}  // namespace TestSupport
