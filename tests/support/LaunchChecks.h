// Small checks over a LauncherBed run that the update and game-start tests share: requests the
// server saw, events the host received, the order of log lines.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "support/LauncherBed.h"

namespace TestSupport {

// Requests whose path starts with prefix, in the order the server saw them.
inline std::vector<std::string> RequestPaths(const LauncherBed& bed, const std::string& prefix = "/") {
    std::vector<std::string> paths;
    for (auto& r : bed.server.Requests()) {
        if (r.path.starts_with(prefix)) paths.push_back(r.path);
    }
    return paths;
}

inline int CountRequests(const LauncherBed& bed, const std::string& path) {
    auto paths = RequestPaths(bed);
    return static_cast<int>(std::count(paths.begin(), paths.end(), path));
}

// Whether the host activity received the event report.
inline bool Reported(const LauncherBed& bed, const std::string& event) {
    for (auto& [method, argument] : bed.activity->calls) {
        if (method == "platformEventReport" && argument.find("\"" + event + "\"") != std::string::npos)
            return true;
    }
    return false;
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
