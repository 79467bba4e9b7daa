// DesktopHostActivity: the host activity of the desktop launcher. It answers "platformEventReport"
// by appending the report as one line to a file (the launcher uses "<data>/host-events.log") and
// logging "host event: " + report; any other method fails as a missing method would on the host.
// Its class name is a build setting (TkSettings::HostActivityClass).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/host/HostBridge.h"

namespace Platform {

class DesktopHostActivity : public HostActivity {
public:
    DesktopHostActivity(std::string className, std::filesystem::path reportFile);

    std::string ClassName() const override { return className_; }
    // Throws HostBridgeError for another method or when the file cannot be written.
    void CallMethod(const std::string& name, const std::string& argument) override;

    const std::filesystem::path& ReportFile() const { return reportFile_; }

    // Makes the activity that reports into "<dataFolder>/host-events.log" the current bridge's
    // "currentActivity" (the launcher passes TkSettings::HostActivityClass).
    static std::shared_ptr<DesktopHostActivity> Install(std::string className,
                                                        const std::filesystem::path& dataFolder);

private:
    std::string className_;
    std::filesystem::path reportFile_;
};

}  // namespace Platform
