// The network gate of the launch sequence against a real server: attempts, error lines, the
// "Network Error" dialog and its "ok" button, pressed where a user would press it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "Platform/ui/UiButton.h"
#include "Platform/ui/UiGraphic.h"
#include "Platform/ui/UiText.h"
#include "support/LauncherBed.h"
#include "support/LauncherSteps.h"
#include "support/LoadDllTestAccess.h"

using namespace TestSupport;
using Access = LoadDllTestAccess;
using Platform::LogType;

namespace {

const std::string kFailPrefix = "Connect ServerInfo Failed : ";

int GateFailures(const LauncherBed& bed) {
    return bed.log.Count(kFailPrefix);
}

// The server's answer to the configuration path and the URL the launcher then probes.
struct FailingServer {
    const char* name;
    std::function<std::string(LauncherBed&)> arrange;
};

void PrintTo(const FailingServer& c, std::ostream* os) {
    *os << c.name;
}

class GateFailure : public ::testing::TestWithParam<FailingServer> {};

}  // namespace

TEST_P(GateFailure, OneErrorLinePerAttemptAndOneDialog) {
    LauncherBed bed;
    const std::string url = GetParam().arrange(bed);
    bed.Start();

    ASSERT_TRUE(bed.RunUntil([&] { return GateFailures(bed) == 1; }));
    EXPECT_EQ(Lines(bed, LogType::Error, kFailPrefix + url), 1);
    EXPECT_EQ(DialogsOnScreen(bed), 0);
    // The dialog comes after the one-second wait, not with the error line. The next probe starts
    // in the frame that shows it, and a local server may answer it within that same frame, so
    // the second line may already be there.
    const double firstFailure = bed.harness.clock.RealtimeSinceStartup();
    bed.harness.Step(50);
    EXPECT_EQ(DialogsOnScreen(bed), 0);
    ASSERT_TRUE(bed.RunUntil([&] { return DialogsOnScreen(bed) == 1; }, 20));
    EXPECT_GE(bed.harness.clock.RealtimeSinceStartup() - firstFailure, 1.0 - 1e-9);
    EXPECT_LE(GateFailures(bed), 2);

    ASSERT_TRUE(bed.RunUntil([&] { return GateFailures(bed) == 3; }));
    EXPECT_EQ(Lines(bed, LogType::Error, kFailPrefix + url), 3);
    bed.harness.Step(70);  // the third wait ends: the dialog on screen stays the only one
    EXPECT_EQ(DialogsOnScreen(bed), 1);
    EXPECT_TRUE(Access::Dialog(*bed.launcher));
    EXPECT_FALSE(Access::IsNetPass(*bed.launcher));
    // Held at the gate: no configuration fetch, no directories.
    EXPECT_EQ(bed.log.Count("GetVersionInfo"), 0);
    EXPECT_FALSE(Access::UpdatePath());
    EXPECT_FALSE(LoadDll::GetUpdateServer());
}

INSTANTIATE_TEST_SUITE_P(
    LoadDllGate, GateFailure,
    ::testing::Values(FailingServer{"NotFound",
                                    [](LauncherBed& bed) {
                                        bed.WriteDefaultGameVersion();
                                        bed.server.SetStatus(kConfigPath, 404);
                                        return bed.ServerUrl(kConfigPath);
                                    }},
                      FailingServer{"ServerError",
                                    [](LauncherBed& bed) {
                                        bed.WriteDefaultGameVersion();
                                        bed.WriteServerFile("version/10000000/android/serverinfo.txt", "{}");
                                        bed.server.SetStatus(kConfigPath, 500);
                                        return bed.ServerUrl(kConfigPath);
                                    }},
                      FailingServer{"Refused",
                                    [](LauncherBed& bed) {
                                        const std::string host =
                                            "http://127.0.0.1:" + std::to_string(ClosedPort());
                                        bed.WriteGameVersion(R"({"VersionServer":")" + host +
                                                             R"(","VersionServer_backup":")" + host +
                                                             R"(","BaseVersion":"10000000"})");
                                        return host + "/10000000/android/serverinfo.txt";
                                    }},
                      FailingServer{"Reset",
                                    [](LauncherBed& bed) {
                                        bed.WriteDefaultGameVersion();
                                        bed.server.SetReset(kConfigPath);
                                        return bed.ServerUrl(kConfigPath);
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadDllGate, NotFoundProbesOncePerAttempt) {
    LauncherBed bed;
    bed.WriteDefaultGameVersion();
    bed.server.SetStatus(kConfigPath, 404);
    bed.Start();
    ASSERT_TRUE(bed.RunUntil([&] { return GateFailures(bed) == 3; }));
    // The third attempt's wait is running: three probes so far, nothing else asked for.
    EXPECT_EQ(RequestsTo(bed, kConfigPath), 3);
    EXPECT_EQ(bed.server.Requests().size(), 3u);
}

TEST(LoadDllGate, SuccessPassesAtOnceWithoutDialog) {
    LauncherBed bed;
    bed.WriteDefaultGameVersion();
    bed.WriteServerFile("version/10000000/android/serverinfo.txt", ServerConfigJson(bed.ServerUrl("/cdn")));
    bed.Start();
    bool dialogSeen = false;
    ASSERT_TRUE(bed.RunUntil([&] {
        dialogSeen = dialogSeen || Access::Dialog(*bed.launcher) || DialogsOnScreen(bed) > 0;
        return bed.log.Contains("ServerConfig : ");
    }));
    EXPECT_FALSE(dialogSeen);
    EXPECT_EQ(GateFailures(bed), 0);
    EXPECT_TRUE(Access::IsNetPass(*bed.launcher));
    // The probe and the configuration fetch, on the same URL.
    EXPECT_EQ(RequestsTo(bed, kConfigPath), 2);
}

TEST(LoadDllGate, DialogIsTheNetworkErrorTree) {
    LauncherBed bed;
    bed.WriteDefaultGameVersion();
    bed.server.SetStatus(kConfigPath, 404);
    bed.Start();
    ASSERT_TRUE(bed.RunUntil([&] { return DialogsOnScreen(bed) == 1; }));
    auto& dialog = *Access::Dialog(*bed.launcher);
    EXPECT_EQ(dialog.Name(), "NetworkErrorDialog");
    EXPECT_EQ(dialog.Parent(), nullptr);
    auto* panel = dialog.FindChild("Panel");
    auto* text = dialog.FindChild("Panel/Text");
    auto* button = dialog.FindChild("Panel/Button");
    auto* label = dialog.FindChild("Panel/Button/ButtonText");
    ASSERT_TRUE(panel && text && button && label);
    EXPECT_FLOAT_EQ(panel->GetComponent<Platform::UiImage>()->Color().a, 0.5f);
    for (auto [object, shown] : {std::pair{text, "Network Error"}, std::pair{label, "ok"}}) {
        auto element = object->GetComponent<Platform::UiText>();
        ASSERT_TRUE(element);
        EXPECT_EQ(element->Text(), shown);
        EXPECT_EQ(element->FontName(), "Arial.ttf");
        EXPECT_EQ(element->FontSize(), 36);
    }
    EXPECT_EQ(Platform::UiHitTest::Find(bed.harness.engine.GetScene(), 960, 405),
              button->GetComponent<Platform::UiButton>().get());
}

TEST(LoadDllGate, OkDuringTheProbeOnlyRemovesTheDialog) {
    LauncherBed bed;
    bed.WriteDefaultGameVersion();
    bed.server.SetStatus(kConfigPath, 404);
    // Long enough that the second probe is surely still on the wire when "ok" is pressed.
    bed.server.SetDelay(kConfigPath, std::chrono::milliseconds(150));
    bed.Start();
    ASSERT_TRUE(bed.RunUntil([&] { return DialogsOnScreen(bed) == 1; }));
    ASSERT_EQ(GateFailures(bed), 1);
    ASSERT_TRUE(bed.harness.engine.IoBusy());  // the second probe

    ASSERT_TRUE(ClickOk(bed));
    EXPECT_FALSE(Access::Dialog(*bed.launcher));
    bed.harness.Step();
    EXPECT_EQ(DialogsOnScreen(bed), 0);

    // The probe's failure decides: the gate stays closed and a new dialog follows its wait.
    ASSERT_TRUE(bed.RunUntil([&] { return GateFailures(bed) == 2; }));
    EXPECT_FALSE(Access::IsNetPass(*bed.launcher));
    EXPECT_EQ(DialogsOnScreen(bed), 0);
    bed.harness.Step(50);
    EXPECT_EQ(DialogsOnScreen(bed), 0);
    ASSERT_TRUE(bed.RunUntil([&] { return DialogsOnScreen(bed) == 1; }, 20));
    EXPECT_EQ(bed.log.Count("GetVersionInfo"), 0);
    EXPECT_FALSE(Access::UpdatePath());
}

TEST(LoadDllGate, OkDuringTheWaitPassesTheGateWhenTheWaitEnds) {
    LauncherBed bed;
    bed.WriteDefaultGameVersion();
    bed.WriteServerFile("version/10000000/android/serverinfo.txt", ServerConfigJson(bed.ServerUrl("/cdn")));
    bed.server.SetStatus(kConfigPath, 404);
    bed.Start();
    // The second failed attempt has logged its line and waits, with the first dialog on screen.
    ASSERT_TRUE(bed.RunUntil([&] { return GateFailures(bed) == 2; }));
    ASSERT_EQ(DialogsOnScreen(bed), 1);
    ASSERT_TRUE(ClickOk(bed));
    bed.server.ClearFaults();

    bool dialogSeen = false;
    auto watch = [&] { dialogSeen = dialogSeen || DialogsOnScreen(bed) > 0; };
    for (int i = 0; i < 50; ++i) {
        bed.harness.Step();
        watch();
    }
    EXPECT_FALSE(Access::UpdatePath());  // still waiting
    ASSERT_TRUE(bed.RunUntil([&] {
        watch();
        return bed.log.Contains("ServerConfig : ");
    }));
    EXPECT_FALSE(dialogSeen);
    EXPECT_FALSE(Access::Dialog(*bed.launcher));
    EXPECT_EQ(GateFailures(bed), 2);
    // Two probes, then the configuration fetch: no third probe.
    EXPECT_EQ(RequestsTo(bed, kConfigPath), 3);
    EXPECT_EQ(LoadDll::GetUpdateServer().value_or(""), bed.ServerUrl("/cdn") + "/public/10000002/android/");
}
