#include "Platform/host/DesktopHostActivity.h"

#include <gtest/gtest.h>

#include "Platform/core/Log.h"
#include "Platform/core/Services.h"
#include "TkSettings.h"
#include "support/TempDir.h"

using namespace Platform;

TEST(DesktopHostActivityTest, AppendsEachReportAsOneLineAndLogsIt) {
    TestSupport::TempDir dir;
    DesktopHostActivity activity("com.tk.client.MainActivity", dir.Path() / "host-events.log");
    LogCapture log;
    activity.CallMethod("platformEventReport", R"({"eventName":"a"})");
    activity.CallMethod("platformEventReport", R"({"eventName":"b"})");
    EXPECT_EQ(dir.Read("host-events.log"), "{\"eventName\":\"a\"}\n{\"eventName\":\"b\"}\n");
    EXPECT_EQ(log.Messages(LogType::Log), (std::vector<std::string>{R"(host event: {"eventName":"a"})",
                                                                    R"(host event: {"eventName":"b"})"}));
    EXPECT_EQ(activity.ClassName(), "com.tk.client.MainActivity");
}

TEST(DesktopHostActivityTest, FailuresAreBridgeErrors) {
    TestSupport::TempDir dir;
    DesktopHostActivity missing("com.tk.client.MainActivity", dir.Path() / "host-events.log");
    try {
        missing.CallMethod("somethingElse", "x");
        FAIL() << "no error";
    } catch (const HostBridgeError& e) {
        EXPECT_NE(std::string(e.what()).find("somethingElse"), std::string::npos);
        EXPECT_FALSE(e.StackTrace().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "host-events.log"));

    DesktopHostActivity unwritable("com.tk.client.MainActivity", dir.Path());  // a folder, not a file
    EXPECT_THROW(unwritable.CallMethod("platformEventReport", "x"), HostBridgeError);
}

TEST(HostBridgeTest, ServesTheInstalledActivity) {
    HostBridge bridge;
    auto cls = bridge.FindPlayerClass();
    EXPECT_EQ(bridge.OpenClassHandles(), 1);
    EXPECT_EQ(bridge.GetStaticObjectField(cls, "currentActivity"), nullptr);
    EXPECT_THROW(bridge.GetStaticObjectField(cls, "otherField"), HostBridgeError);

    TestSupport::TempDir dir;
    auto activity = std::make_shared<DesktopHostActivity>("x.MainActivity", dir.Path() / "events.log");
    bridge.SetCurrentActivity(activity);
    auto object = bridge.GetStaticObjectField(cls, "currentActivity");
    EXPECT_EQ(object, activity);
    EXPECT_EQ(bridge.GetClassName(object), "x.MainActivity");
    bridge.CallInstanceMethod(object, "platformEventReport", "r");
    EXPECT_EQ(dir.Read("events.log"), "r\n");
    EXPECT_THROW(bridge.CallInstanceMethod(nullptr, "platformEventReport", "r"), HostBridgeError);
    bridge.ReleaseClass(cls);
    EXPECT_EQ(bridge.OpenClassHandles(), 0);
}

TEST(DesktopHostActivityTest, InstallPutsTheSettingsActivityIntoTheBridge) {
    TestSupport::TempDir dir;
    HostBridge bridge;
    std::shared_ptr<DesktopHostActivity> activity;
    {
        const Platform::ScopedCurrent<HostBridge> use(&bridge);
        activity = DesktopHostActivity::Install(TkSettings::HostActivityClass, dir.Path());
    }
    EXPECT_EQ(bridge.CurrentActivity(), activity);
    EXPECT_NE(activity->ClassName().find("MainActivity"), std::string::npos);
    EXPECT_EQ(activity->ReportFile(), dir.Path() / "host-events.log");
}
