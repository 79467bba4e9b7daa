/*
 * Turns a host method call into a line in the report file and a log entry. Install builds the
 * activity and hands it to the current HostBridge, so a bridge must be in force first. Failures to
 * write reach the caller as HostBridgeError.
 */
#include "Platform/host/DesktopHostActivity.h"

#include <span>

#include "Platform/core/Log.h"
#include "Platform/storage/FileSystem.h"

namespace Platform {

DesktopHostActivity::DesktopHostActivity(std::string className, std::filesystem::path reportFile)
    : className_(std::move(className)), reportFile_(std::move(reportFile)) {}

std::shared_ptr<DesktopHostActivity> DesktopHostActivity::Install(std::string className,
                                                                  const std::filesystem::path& dataFolder) {
    auto activity =
        std::make_shared<DesktopHostActivity>(std::move(className), dataFolder / "host-events.log");
    HostBridge::Current().SetCurrentActivity(activity);
    return activity;
}

void DesktopHostActivity::CallMethod(const std::string& name, const std::string& argument) {
    // Built up front because both failures carry it; class "a.B" and method "f" give a tab and "at
    // a.B.f(String)".
    std::string where = "\tat " + className_ + "." + name + "(String)";
    if (name != "platformEventReport") {
        throw HostBridgeError("java.lang.NoSuchMethodError: no method " + name + "(String) in " + className_,
                              where);
    }
    try {
        // The span views the argument as a list of one line, without copying it.
        FileSystem::AppendLines(reportFile_, std::span(&argument, 1));
    } catch (const FileSystemError& e) {
        throw HostBridgeError(e.what(), where);
    }
    // Reached only once the append has succeeded, so a failed report is not logged here as an
    // event.
    Log::Info("host event: " + argument);
}

}  // namespace Platform
