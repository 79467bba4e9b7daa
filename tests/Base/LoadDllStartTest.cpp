// The launcher's start step and launch sequence in the host program's start scene, against a real
// server: the open_game report, the version record, the directories, and the host SDK's messages.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ExternFunc/TKBaseData.h"
#include "Platform/core/Clock.h"
#include "support/LauncherBed.h"
#include "support/LauncherSteps.h"
#include "support/LoadDllTestAccess.h"

using namespace TestSupport;
using Access = LoadDllTestAccess;
using Platform::LogType;

namespace {

// Frames enough for the display to reach the version check's ceiling from anywhere.
constexpr int kToCeiling = 120;

}  // namespace

// Two versions are in play, and they differ so that a mix-up shows. The package's record says
// "20240101", which picks the configuration to ask for; that configuration says "20240202", which
// picks the update server's path and the local update folder.
TEST(LoadDllStart, PassesTheGateAndChoosesTheDirectories) {
    LauncherBed bed;
    bed.WriteDefaultGameVersion("20240101");
    bed.WriteServerFile("version/20240101/android/serverinfo.txt",
                        ServerConfigJson(bed.ServerUrl("/cdn"), "20240202"));
    bed.Start();
    EXPECT_EQ(LoadDll::Instance, bed.launcher.get());
    ASSERT_TRUE(bed.RunUntil([&] { return bed.log.Contains("ServerConfig : "); }));

    const std::string updateServer = bed.ServerUrl("/cdn") + "/public/20240202/android/";
    // value_or turns an unset optional into an empty string, so a directory that was not chosen
    // fails the comparison instead of being read while it holds nothing.
    EXPECT_EQ(Access::UpdateServer().value_or(""), updateServer);
    EXPECT_EQ(Access::UpdatePath().value_or(""), bed.DataDir().string() + "/20240202/");
    EXPECT_EQ(Lines(bed, LogType::Log, "ServerConfig : " + updateServer), 1);
    EXPECT_EQ(Lines(bed, LogType::Log, "GetVersionInfo (" + bed.ServerUrl("/cdn") + ") finish"), 1);
    EXPECT_FALSE(Access::Dialog(*bed.launcher));
    EXPECT_EQ(LoadDll::GetRelativePath(), "20240202/android");
    EXPECT_EQ(LoadDll::GetBaseVersion(), "20240101");
    // Published for the game code: the same records, not copies.
    EXPECT_EQ(TKBase::TKBaseData::mGameResVersion, "20240202");
    EXPECT_EQ(TKBase::TKBaseData::mServerConfig, Access::ServerConfig());
    EXPECT_EQ(TKBase::TKBaseData::mLocalVersion, Access::LocalVersion());
    EXPECT_EQ(TKBase::B_GameEnvironment::Instance->EnvType(), TKBase::B_EGameEnvType::Extranet);
    // The probe and the fetch both asked for the base version's configuration.
    EXPECT_EQ(RequestsTo(bed, "/version/20240101/android/serverinfo.txt"), 2);
}

TEST(LoadDllStart, ReportsOpenGameToTheHostActivity) {
    LauncherBed bed;
    // The report carries the clock's seconds, so the clock is set before Start; 1700000000 comes
    // back as the "time" value in the expected text.
    bed.harness.clock.SetNow(Platform::Clock::FromUnixSeconds(1'700'000'000));
    bed.Start();
    // The "ext" value is itself JSON text held in a JSON string, hence the escaped quotes. The
    // comparison is by exact text, so the order of the keys counts as well.
    const std::string report =
        R"({"eventName":"open_game","ext":"{\"time\":1700000000,\"msg\":\"open_game\",\"key\":\"open_game\"}"})";
    using Call = std::pair<std::string, std::string>;
    EXPECT_EQ(bed.activity->calls, (std::vector<Call>{{"platformEventReport", report}}));
    auto messages = bed.log.Messages();
    const std::vector<std::string> expected = {"dll Start", "MainActivity类名 1: com.tk.client.MainActivity",
                                               "MainActivity获取成功", "上报请求请求已发送: " + report};
    // This guards the next line: begin() plus four is a valid iterator only when at least four
    // messages exist. Later messages are left out of the comparison because the launch may go on
    // logging.
    ASSERT_GE(messages.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + expected.size()), expected);
}

namespace {

// One way for the host to fail. arrange changes the bed before Start, and errorLines must equal
// the whole list of error messages right after it, so one extra or missing line fails the case.
struct HostCase {
    const char* name;
    std::function<void(LauncherBed&)> arrange;
    std::vector<std::string> errorLines;  // in order
    bool reportReachesTheActivity;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes, so it has to stay in the namespace of HostCase.
void PrintTo(const HostCase& c, std::ostream* os) {
    *os << c.name;
}

class HostFailure : public ::testing::TestWithParam<HostCase> {};

}  // namespace

// Whatever the host does, the report ends in log lines and the start goes on.
TEST_P(HostFailure, IsLoggedAndTheLaunchGoesOn) {
    const auto& c = GetParam();
    LauncherBed bed;
    bed.WriteDefaultGameVersion();
    bed.server.SetStatus(kConfigPath, 404);
    c.arrange(bed);
    bed.Start();
    EXPECT_EQ(bed.log.Messages(LogType::Error), c.errorLines);
    // A call that throws still counts as one that reached the activity: in NoReportMethod the
    // count is 1 although an error is logged.
    EXPECT_EQ(bed.activity->calls.size(), c.reportReachesTheActivity ? 1u : 0u);
    EXPECT_EQ(LoadDll::Instance, bed.launcher.get());
    // The request for the configuration is the proof that the launch went on past the failed
    // report.
    ASSERT_TRUE(bed.RunUntil([&] { return RequestsTo(bed, kConfigPath) == 1; }));
}

// In two cases no activity is obtained, so two error lines appear and no call is made. In the
// other two an activity exists and gets the call, even under the unexpected class name. The lambda
// at the end makes the case name part of the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    LoadDllStart, HostFailure,
    ::testing::Values(
        HostCase{"NoActivity",
                 [](LauncherBed& bed) { bed.host.SetCurrentActivity(nullptr); },
                 {"MainActivity获取失败: 返回null", "MainActivity为空，无法上报"},
                 false},
        HostCase{"NoReportMethod",
                 [](LauncherBed& bed) { bed.activity->methodThrows = true; },
                 {"上报失败: java.lang.NoSuchMethodError: no method platformEventReport(String)\n"
                  "\tat host.Activity.platformEventReport(Native Method)"},
                 true},
        HostCase{"AnotherActivity",
                 [](LauncherBed& bed) { bed.activity->className = "com.tk.client.SplashScreen"; },
                 {"获取的不是MainActivity，而是: com.tk.client.SplashScreen"},
                 true},
        HostCase{"BridgeFails",
                 [](LauncherBed& bed) { bed.host.failAt = ScriptableHost::FailAt::FindPlayerClass; },
                 {"MainActivity获取失败: java.lang.ClassNotFoundException: player class",
                  "MainActivity为空，无法上报"},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadDllStart, MissingVersionRecordMakesNoRequest) {
    LauncherBed bed;
    // A configuration is served for base version 10000000 although no version record is written,
    // so a launcher that fell back to that version would be seen making a request.
    bed.WriteServerFile("version/10000000/android/serverinfo.txt", "{}");
    bed.Start();
    bed.harness.Step(kToCeiling);
    EXPECT_TRUE(bed.server.Requests().empty());
    EXPECT_FALSE(Access::LocalVersion());
    EXPECT_EQ(bed.log.Messages(LogType::Error).size(), 1u);  // the sequence's own reason
    EXPECT_FALSE(bed.log.Contains("Connect ServerInfo Failed"));
    EXPECT_EQ(DialogsOnScreen(bed), 0);
    EXPECT_FALSE(Access::UpdatePath());
    EXPECT_FALSE(TKBase::TKBaseData::mLocalVersion);
    // After 120 frames the display rests at 10, the ceiling of the version check, so no later step
    // has raised it.
    EXPECT_EQ(Access::Progress(*bed.launcher), 10.0f);
    EXPECT_EQ(bed.tip->Text(), "10%");
}

TEST(LoadDllStart, EmptyVersionRecordCountsAsMissing) {
    LauncherBed bed;
    // The record exists but has no content. It must end as an absent one does: no request, no
    // local version, the display at 10%.
    bed.WriteGameVersion("");
    bed.Start();
    bed.harness.Step(kToCeiling);
    EXPECT_TRUE(bed.server.Requests().empty());
    EXPECT_FALSE(Access::LocalVersion());
    EXPECT_EQ(bed.tip->Text(), "10%");
}

// The start step ends at the record: no launch sequence at all, and the display still runs.
TEST(LoadDllStart, VersionRecordThatIsNoJsonEndsTheStartStep) {
    LauncherBed bed;
    // The text breaks off after the colon, so parsing fails. That gives one exception line, where
    // an absent record gives one error line from the sequence.
    bed.WriteGameVersion(R"({"VersionServer":)");
    bed.Start();
    bed.harness.Step(kToCeiling);
    EXPECT_TRUE(bed.server.Requests().empty());
    EXPECT_FALSE(Access::LocalVersion());
    EXPECT_EQ(bed.log.Messages(LogType::Exception).size(), 1u);
    EXPECT_TRUE(bed.log.Messages(LogType::Error).empty());  // the sequence never ran
    EXPECT_EQ(LoadDll::Instance, bed.launcher.get());
    EXPECT_EQ(bed.activity->calls.size(), 1u);  // open_game went before the record
    EXPECT_EQ(Access::Progress(*bed.launcher), 10.0f);
    EXPECT_EQ(bed.tip->Text(), "10%");
}

TEST(LoadDllStart, SdkInitFailChangesNothingButTheLog) {
    LauncherBed bed;
    bed.WriteDefaultGameVersion();
    bed.server.SetStatus(kConfigPath, 404);
    bed.Start();
    ASSERT_TRUE(bed.RunUntil([&] { return DialogsOnScreen(bed) == 1; }));
    ASSERT_TRUE(bed.RunUntil([&] { return bed.log.Count("Connect ServerInfo Failed : ") == 2; }));
    // The test steps no frame between this snapshot and the comparisons, which ties any difference
    // to the OnSdkInitFail call.
    auto before = bed.log.Messages();
    const auto requests = bed.server.Requests().size();
    bed.launcher->OnSdkInitFail("{}");
    before.emplace_back("quzarosdk onSdkInitFail");
    EXPECT_EQ(bed.log.Messages(), before);
    EXPECT_EQ(bed.server.Requests().size(), requests);
    EXPECT_EQ(DialogsOnScreen(bed), 1);
    EXPECT_FALSE(Access::IsNetPass(*bed.launcher));
    EXPECT_EQ(Access::Step(*bed.launcher), 0);
}

TEST(LoadDllStart, SdkInitSuccessWhileASequenceRunsIsRefused) {
    LauncherBed bed;
    bed.WriteDefaultGameVersion();
    bed.server.SetStatus(kConfigPath, 404);
    bed.Start();
    // One failed attempt shows that the first sequence is still probing when the host's message
    // arrives.
    ASSERT_TRUE(bed.RunUntil([&] { return bed.log.Count("Connect ServerInfo Failed : ") == 1; }));
    bed.launcher->OnSdkInitSuccess("{}");
    EXPECT_EQ(Lines(bed, LogType::Log, "quzarosdk OnSdkInitSuccess"), 1);
    EXPECT_EQ(Lines(bed, LogType::Log, "launch sequence already running; request ignored"), 1);
    // One sequence probes: one request and one error line per attempt.
    ASSERT_TRUE(bed.RunUntil([&] { return bed.log.Count("Connect ServerInfo Failed : ") == 3; }));
    EXPECT_EQ(RequestsTo(bed, kConfigPath), 3);
}

// A sequence that found no configuration, or failed reading it, has ended; the host's next message
// starts a new one, which finds the gate already passed.
TEST(LoadDllStart, SdkInitSuccessAfterAnEarlyEndStartsANewSequence) {
    // Both first answers pass the probe and fail at the fetch, one because it is empty and one
    // because it does not parse. That is why two requests are counted before the sequence ends.
    for (const char* body : {"", "{not json"}) {
        SCOPED_TRACE(std::string("first answer: ") + body);
        LauncherBed bed;
        bed.WriteDefaultGameVersion();
        bed.WriteServerFile("version/10000000/android/serverinfo.txt", body);
        bed.Start();
        ASSERT_TRUE(bed.RunUntil([&] {
            return bed.log.Contains("no server configuration from any source: the launch cannot go on");
        }));
        ASSERT_EQ(RequestsTo(bed, kConfigPath), 2);
        EXPECT_FALSE(Access::ServerConfig());
        EXPECT_FALSE(LoadDll::GetUpdateServer());

        bed.WriteServerFile("version/10000000/android/serverinfo.txt",
                            ServerConfigJson(bed.ServerUrl("/cdn")));
        bed.launcher->OnSdkInitSuccess("{}");
        // The flag is sampled at each poll because a dialog could open and close again before the
        // awaited line appears.
        bool dialogSeen = false;
        ASSERT_TRUE(bed.RunUntil([&] {
            dialogSeen = dialogSeen || DialogsOnScreen(bed) > 0;
            return bed.log.Contains("ServerConfig : ");
        }));
        EXPECT_FALSE(dialogSeen);
        EXPECT_EQ(RequestsTo(bed, kConfigPath), 3);  // the fetch only: no probe
        // The "10000002" comes from ServerConfigJson, which was called without a version here.
        EXPECT_EQ(Access::UpdateServer().value_or(""), bed.ServerUrl("/cdn") + "/public/10000002/android/");
        EXPECT_EQ(Lines(bed, LogType::Log, "launch sequence already running; request ignored"), 0);
    }
}

// Each sequence logs one error for the missing record, so the count goes from one to two. The
// message does start a new sequence, but it brings no record, and still no request follows.
TEST(LoadDllStart, SdkInitSuccessWithoutAVersionRecordEndsTheSameWay) {
    LauncherBed bed;
    bed.Start();
    bed.harness.Step(5);
    ASSERT_EQ(bed.log.Messages(LogType::Error).size(), 1u);
    bed.launcher->OnSdkInitSuccess("");
    bed.harness.Step(5);
    EXPECT_EQ(bed.log.Messages(LogType::Error).size(), 2u);
    EXPECT_TRUE(bed.server.Requests().empty());
}
