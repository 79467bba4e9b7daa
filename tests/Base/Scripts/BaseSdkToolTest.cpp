#include "Base/Scripts/BaseSdkTool.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Platform/core/Clock.h"
#include "Platform/core/Log.h"
#include "Platform/core/ProcessState.h"
#include "Platform/core/Services.h"
#include "support/ScriptableHost.h"

using namespace Platform;
using TestSupport::ScriptableHost;
using TKBase::BaseSdkTool;

namespace {

constexpr std::int64_t T = 1'767'225'600;

const char* kOpenGame =
    R"({"eventName":"open_game","ext":"{\"time\":1767225600,\"msg\":\"open_game\",\"key\":\"open_game\"}"})";

class BaseSdkToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Part-way into the second T: the fraction is dropped.
        clock.SetNow(Clock::FromUnixSeconds(T) + std::chrono::milliseconds(250));
        Platform::ProcessState::ResetAll();
    }
    void TearDown() override { Platform::ProcessState::ResetAll(); }

    std::vector<std::string> Received(const TestSupport::ScriptedActivity& activity) const {
        std::vector<std::string> texts;
        for (auto& [method, text] : activity.calls) {
            EXPECT_EQ(method, "platformEventReport");
            texts.push_back(text);
        }
        return texts;
    }

    ManualClock clock;
    Platform::ScopedCurrent<Clock> useClock{&clock};
    ScriptableHost host;
    LogCapture log;
};

TEST_F(BaseSdkToolTest, OpenGameReportByteForByte) {
    auto activity = host.InstallActivity("com.tk.client.MainActivity");
    BaseSdkTool::PlatformEventReport("open_game");

    EXPECT_EQ(Received(*activity), (std::vector<std::string>{kOpenGame}));
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].message, "MainActivity类名 1: com.tk.client.MainActivity");
    EXPECT_EQ(lines[1].message, "MainActivity获取成功");
    EXPECT_EQ(lines[2].message, std::string("上报请求请求已发送: ") + kOpenGame);
    for (auto& line : lines) EXPECT_EQ(line.type, LogType::Log) << line.message;
}

TEST_F(BaseSdkToolTest, CodeUpdateCompleteCarriesTheNameThreeTimes) {
    auto activity = host.InstallActivity("com.tk.client.MainActivity");
    BaseSdkTool::PlatformEventReport("code_update_complete");
    ASSERT_EQ(activity->calls.size(), 1u);
    EXPECT_EQ(activity->calls[0].second,
              R"({"eventName":"code_update_complete","ext":"{\"time\":1767225600,)"
              R"(\"msg\":\"code_update_complete\",\"key\":\"code_update_complete\"}"})");
}

TEST_F(BaseSdkToolTest, TimeCountsWholeSeconds) {
    auto activity = host.InstallActivity("com.tk.client.MainActivity");
    BaseSdkTool::PlatformEventReport("open_game");
    clock.Advance(0.7);  // T + 0.95
    BaseSdkTool::PlatformEventReport("open_game");
    clock.Advance(0.1);  // T + 1.05
    BaseSdkTool::PlatformEventReport("open_game");
    auto texts = Received(*activity);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], kOpenGame);
    EXPECT_EQ(texts[1], kOpenGame);
    EXPECT_NE(texts[2].find(R"(\"time\":1767225601,)"), std::string::npos) << texts[2];
}

TEST_F(BaseSdkToolTest, ClassNameDecidesTheLookupLineButReportsGoThereAnyway) {
    const struct {
        const char* className;
        bool success;
    } cases[] = {
        {"com.tk.client.MainActivity", true},   {"MainActivity", true},
        {"com.tk.client.MainActivityEx", true}, {"org.game.MyMainActivityHost", true},
        {"com.tk.client.GameActivity", false},  {"com.tk.client.mainactivity", false},
    };
    for (auto c : cases) {
        Platform::ProcessState::ResetAll();
        log.Clear();
        auto activity = host.InstallActivity(c.className);
        BaseSdkTool::PlatformEventReport("open_game");
        EXPECT_EQ(log.Messages(LogType::Log).front(), std::string("MainActivity类名 1: ") + c.className);
        if (c.success) {
            EXPECT_EQ(log.Count("MainActivity获取成功"), 1) << c.className;
            EXPECT_TRUE(log.Messages(LogType::Error).empty()) << c.className;
        } else {
            EXPECT_EQ(log.Count("MainActivity获取成功"), 0) << c.className;
            EXPECT_EQ(
                log.Messages(LogType::Error),
                (std::vector<std::string>{std::string("获取的不是MainActivity，而是: ") + c.className}));
        }
        EXPECT_EQ(Received(*activity), (std::vector<std::string>{kOpenGame})) << c.className;
    }
}

TEST_F(BaseSdkToolTest, NoActivity) {
    BaseSdkTool::PlatformEventReport("open_game");
    BaseSdkTool::PlatformEventReport("code_update_complete");
    EXPECT_EQ(log.Messages(LogType::Error),
              (std::vector<std::string>{"MainActivity获取失败: 返回null", "MainActivity为空，无法上报",
                                        "MainActivity为空，无法上报"}));
    EXPECT_TRUE(log.Messages(LogType::Log).empty());
    EXPECT_EQ(host.Count("CallInstanceMethod platformEventReport"), 0);
}

TEST_F(BaseSdkToolTest, ActivityInstalledLaterIsNeverSeen) {
    BaseSdkTool::PlatformEventReport("open_game");
    auto activity = host.InstallActivity("com.tk.client.MainActivity");
    BaseSdkTool::PlatformEventReport("open_game");
    EXPECT_TRUE(activity->calls.empty());
    EXPECT_EQ(log.Count("MainActivity为空，无法上报"), 2);
}

TEST_F(BaseSdkToolTest, FailingMethodIsLoggedAndDropped) {
    auto activity = host.InstallActivity("com.tk.client.MainActivity");
    activity->methodThrows = true;
    EXPECT_NO_THROW(BaseSdkTool::PlatformEventReport("open_game"));
    EXPECT_NO_THROW(BaseSdkTool::PlatformEventReport("open_game"));
    const std::string failure = "上报失败: " + activity->errorMessage + "\n" + activity->errorStackTrace;
    EXPECT_EQ(log.Messages(LogType::Error), (std::vector<std::string>{failure, failure}));
    EXPECT_EQ(log.Count("上报请求请求已发送"), 0);
    EXPECT_EQ(activity->calls.size(), 2u);  // each report tries once, none is retried
}

TEST_F(BaseSdkToolTest, LookupRunsOnceAndReleasesThePlayerClass) {
    host.InstallActivity("com.tk.client.MainActivity");
    for (int i = 0; i < 3; ++i) BaseSdkTool::PlatformEventReport("open_game");
    EXPECT_EQ(host.operations,
              (std::vector<std::string>{
                  "FindPlayerClass", "GetStaticObjectField currentActivity", "GetClassName", "ReleaseClass",
                  "CallInstanceMethod platformEventReport", "CallInstanceMethod platformEventReport",
                  "CallInstanceMethod platformEventReport"}));
    EXPECT_EQ(host.OpenClassHandles(), 0);
    EXPECT_EQ(log.Count("MainActivity获取成功"), 1);
}

TEST_F(BaseSdkToolTest, BridgeFailingDuringLookup) {
    using FailAt = ScriptableHost::FailAt;
    const struct {
        FailAt at;
        bool keepsActivity;  // the handle read before the failure stays the target
    } cases[] = {
        {FailAt::FindPlayerClass, false},
        {FailAt::GetStaticObjectField, false},
        {FailAt::GetClassName, true},
        {FailAt::ReleaseClass, true},
    };
    for (auto c : cases) {
        Platform::ProcessState::ResetAll();
        log.Clear();
        host.operations.clear();
        host.failAt = c.at;
        auto activity = host.InstallActivity("com.tk.client.MainActivity");
        EXPECT_NO_THROW(BaseSdkTool::PlatformEventReport("open_game"));
        BaseSdkTool::PlatformEventReport("open_game");
        auto errors = log.Messages(LogType::Error);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0], "MainActivity获取失败: " + host.failMessage);
        EXPECT_EQ(host.Count("FindPlayerClass"), 1);
        EXPECT_EQ(host.OpenClassHandles(), 0) << "class handle leaked";
        if (c.keepsActivity) {
            EXPECT_EQ(Received(*activity), (std::vector<std::string>{kOpenGame, kOpenGame}));
        } else {
            EXPECT_TRUE(activity->calls.empty());
            EXPECT_EQ(log.Count("MainActivity为空，无法上报"), 2);
        }
    }
}

TEST_F(BaseSdkToolTest, NamesAreEscapedAndNeverBreakTheReport) {
    auto activity = host.InstallActivity("com.tk.client.MainActivity");
    const std::string name = "a\"b\\c\n\t中文/";
    BaseSdkTool::PlatformEventReport(name);
    BaseSdkTool::PlatformEventReport(std::string("bad\xff"));
    BaseSdkTool::PlatformEventReport(std::nullopt);
    auto texts = Received(*activity);
    ASSERT_EQ(texts.size(), 3u);

    EXPECT_EQ(texts[0].find_first_of(" \n\t"), std::string::npos) << texts[0];
    auto outer = nlohmann::json::parse(texts[0]);
    EXPECT_EQ(outer["eventName"], name);
    auto inner = nlohmann::json::parse(outer["ext"].get<std::string>());
    EXPECT_EQ(inner["time"], T);
    EXPECT_EQ(inner["msg"], name);
    EXPECT_EQ(inner["key"], name);

    EXPECT_EQ(nlohmann::json::parse(texts[1])["eventName"], "bad\xEF\xBF\xBD");
    EXPECT_EQ(texts[2], R"({"eventName":null,"ext":"{\"time\":1767225600,\"msg\":null,\"key\":null}"})");
}

}  // namespace
