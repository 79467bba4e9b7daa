// BaseSdkTool: passes named events of the client ("open_game", "code_update_complete", and what
// the game code reports) to the host activity as small JSON texts, through the host bridge. The
// activity is looked up once, on the first report; every problem ends in a log line and never
// reaches the caller. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/core/ProcessState.h"
#include "Platform/host/HostBridge.h"

namespace TKBase {

class BaseSdkTool {
public:
    BaseSdkTool() = default;

    class PlatformEventReportData {
    public:
        PlatformEventReportData() = default;
        std::optional<std::string> eventName;
        std::optional<std::string> ext;  // the JSON text of a PlatformEventReportExtData
    };

    class PlatformEventReportExtData {
    public:
        PlatformEventReportExtData() = default;
        std::int64_t time = 0;  // Unix seconds
        std::optional<std::string> msg;
        std::optional<std::string> key;
    };

    // Reports the event; returns once the host has taken it (or the failure is logged).
    static void PlatformEventReport(const std::optional<std::string>& parameter);

private:
    static void FindMainActivity();
    static void OnPlatformEventReport(const std::string& parameter);

    static Platform::HostObject mainActivity;
    static bool s_lookupDone;
    // Forgets the activity so that the next report looks it up again; in the running program
    // the lookup happens once per process.
    static const Platform::ProcessState::Registrar resetRegistrar_;
};

}  // namespace TKBase
