// The console component without a server: capture and trim, the window drawn into a recording
// GUI (error button, collapse, toolbar, drag), the per-frame step (toggle key, shake, touch
// scroll, width change, FPS line) and the three-day gate on the manual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "Platform/core/Services.h"
#include "support/ConsoleBed.h"

using namespace TestSupport;
using Access = LoadDllConsoleTestAccess;
using Platform::LogType;

namespace {

const char* const kSkipLine = "ConsoleWindow: 本地时间超过3天，跳过执行。";

// Sets the process's time zone for one test and restores it. The tests run on one thread, and the
// zone is what they vary, so the environment calls are meant.
// NOLINTBEGIN(concurrency-mt-unsafe)
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedZone() {
        if (previous_.empty()) {
            ::unsetenv("TZ");
        } else {
            ::setenv("TZ", previous_.c_str(), 1);
        }
        ::tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::string previous_;
};
// NOLINTEND(concurrency-mt-unsafe)

}  // namespace

TEST(LoadDllConsole, IsARegisteredComponentWithItsSettingsFromTheTemplate) {
    ConsoleBed bed;
    auto console =
        bed.Place({{"toggleKey", "Tab"}, {"shakeToOpen", false}, {"shakeAcceleration", 5.5}, {"maxLogs", 7}});
    EXPECT_EQ(console->TypeName(), "LoadDllConsole");
    EXPECT_EQ(console->toggleKey, Platform::KeyCode::Tab);
    EXPECT_FALSE(console->shakeToOpen);
    EXPECT_FLOAT_EQ(console->shakeAcceleration, 5.5F);
    EXPECT_EQ(console->maxLogs, 7);

    auto defaults = bed.Place();
    EXPECT_EQ(defaults->toggleKey, Platform::KeyCode::BackQuote);
    EXPECT_TRUE(defaults->shakeToOpen);
    EXPECT_FLOAT_EQ(defaults->shakeAcceleration, 3.0F);
}

TEST(LoadDllConsole, CapturesMainThreadMessagesButNotThoseOfInitOrOtherThreads) {
    ConsoleBed bed;
    auto console = bed.Place();
    // The gate's line came while Init ran: logged, but not listed.
    EXPECT_TRUE(bed.log.Contains(kSkipLine));
    EXPECT_TRUE(Access::Messages(*console).empty());

    Platform::Log::Info("one");
    std::thread([] { Platform::Log::Info("from a worker"); }).join();
    Platform::Log::Write(LogType::Exception, "boom", "at frame 1");
    EXPECT_EQ(Access::Messages(*console), (std::vector<std::string>{"one", "boom"}));

    bed.harness.engine.GetScene().Destroy(&console->Object());
    bed.harness.Step();
    Platform::Log::Info("after the end");
    EXPECT_EQ(Access::Count(*console), 2U);
}

TEST(LoadDllConsole, TrimsTheOldest9000OnceMoreThan10000AreListed) {
    ConsoleBed bed;
    auto console = bed.Place();
    Platform::Log::SetEchoToStderr(false);
    for (int i = 1; i <= 10001; ++i) Platform::Log::Info("m" + std::to_string(i));
    EXPECT_EQ(Access::Count(*console), 10001U);
    Platform::Log::Info("m10002");
    Platform::Log::SetEchoToStderr(true);
    auto messages = Access::Messages(*console);
    ASSERT_EQ(messages.size(), 1002U);
    EXPECT_EQ(messages.front(), "m9001");
    EXPECT_EQ(messages.back(), "m10002");
}

// The list against a plain model of its rule, over several rounds of the trim, a clear in the
// middle, texts of every length (one far over the reused buffers' size) and every severity.
TEST(LoadDllConsole, ListKeepsItsOrderAndTrimAcrossManyRounds) {
    ConsoleBed bed;
    auto console = bed.Place();
    Platform::Log::SetEchoToStderr(false);
    std::vector<std::string> model;
    const LogType types[] = {LogType::Log, LogType::Warning, LogType::Error, LogType::Exception,
                             LogType::Assert};
    for (int i = 1; i <= 34567; ++i) {
        if (i == 12345) {
            Access::ClearList(*console);
            model.clear();
        }
        const LogType type = types[i % 5];
        std::string message = "m" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), 'x');
        if (i % 9973 == 0) message += std::string(20000, 'L');
        const std::string stack = i % 3 == 0 ? "at " + std::to_string(i) : "";
        Platform::Log::Write(type, message, stack);
        if (model.size() > 10000) model.erase(model.begin(), model.begin() + 9000);
        model.push_back(message + "|" + stack + "|" + std::to_string(static_cast<int>(type)));
        if (i % 4999 == 0 || i == 34567) {
            ASSERT_EQ(Access::Entries(*console), model) << "after " << i;
        }
    }
    Platform::Log::SetEchoToStderr(true);
}

TEST(LoadDllConsole, ErrorButtonOnlyForAnErrorWhileHiddenAndUntilPressed) {
    struct Case {
        LogType type;
        bool shown;
        bool button;
    };
    for (Case c : {Case{LogType::Error, false, true}, Case{LogType::Assert, false, true},
                   Case{LogType::Exception, false, true}, Case{LogType::Warning, false, false},
                   Case{LogType::Log, false, false}, Case{LogType::Error, true, false}}) {
        ConsoleBed bed(1001, 700);
        auto console = bed.Place();
        if (c.shown) console->ShowConsole(true);
        Platform::Log::Write(c.type, "trouble", "stack");
        bed.DrawFrame();
        auto buttons = bed.gui.Of("button");
        ASSERT_EQ(buttons.size(), c.button ? 1U : 0U) << static_cast<int>(c.type);
        if (!c.button) continue;
        EXPECT_EQ(buttons[0].text, " ! ");
        EXPECT_EQ(buttons[0].rect, (Platform::GuiRect{500, 50, 60, 40}));
        EXPECT_EQ(buttons[0].style.textColor, (Platform::GuiColor{1, 0, 0, 1}));
        EXPECT_EQ(buttons[0].style.fontSize, 32);
        EXPECT_TRUE(buttons[0].style.bold);
        EXPECT_EQ(buttons[0].style.marginLeft, 40);
        EXPECT_EQ(buttons[0].style.marginTop, 40);

        // Showing the window another way leaves the button; pressing it shows and clears it.
        console->ShowConsole(true);
        console->ShowConsole(false);
        bed.DrawFrame();
        ASSERT_EQ(bed.gui.Of("button").size(), 1U);
        bed.gui.PressNext(" ! ");
        bed.DrawFrame();
        EXPECT_TRUE(Access::Visible(*console));
        EXPECT_FALSE(Access::ErrorButton(*console));
        bed.DrawFrame();
        EXPECT_TRUE(bed.gui.Of("button").empty());
    }
}

TEST(LoadDllConsole, WindowListsEntriesInTheirStylesAndCollapsesRepeats) {
    ConsoleBed bed;
    auto console = bed.Place();
    console->ShowConsole(true);  // its warning line is the first entry
    for (const char* m : {"A", "A", "B", "A"}) Platform::Log::Info(m);
    Platform::Log::Write(LogType::Error, "A", "trace");  // a repeat by message, whatever its severity
    Platform::Log::Warning("W");

    bed.DrawFrame();
    auto windows = bed.gui.Of("window");
    ASSERT_EQ(windows.size(), 1U);
    EXPECT_EQ(windows[0].id, 123456);
    EXPECT_EQ(windows[0].text, "Console");
    EXPECT_EQ(windows[0].rect, (Platform::GuiRect{30, 30, 1860, 1020}));
    EXPECT_EQ(bed.gui.Labels(),
              (std::vector<std::string>{"ShowConsole: 1920 X 1080 ", "A", "A", "B", "A", "A", "trace", "W"}));
    auto labels = bed.gui.Of("label");
    EXPECT_EQ(labels[0].style.textColor, (Platform::GuiColor{1, 0.92156863F, 0.015686275F, 1}));
    EXPECT_EQ(labels[1].style.textColor, (Platform::GuiColor{0, 1, 0, 1}));
    EXPECT_EQ(labels[5].style.textColor, (Platform::GuiColor{1, 0, 0, 1}));
    EXPECT_TRUE(labels[1].style.bold);
    EXPECT_EQ(labels[1].style.fontSize, 32);
    auto view = bed.gui.Of("scrollView").at(0);
    EXPECT_EQ(view.style.textColor, (Platform::GuiColor{0, 1, 0, 1}));
    EXPECT_FALSE(view.style.bold);
    EXPECT_EQ(view.style.background, (Platform::GuiColor{0.3F, 0.3F, 0.3F, 0.9F}));
    EXPECT_EQ(bed.gui.scrollbarsInView, (Platform::GuiScrollbarSizes{30, 28, 30, 28}));
    EXPECT_EQ(bed.gui.scrollbars, (Platform::GuiScrollbarSizes{15, 15, 15, 15}));
    EXPECT_EQ(bed.gui.contentColor, (Platform::GuiColor{1, 1, 1, 1}));
    EXPECT_EQ(bed.gui.Of("drag").at(0).rect, (Platform::GuiRect{0, 0, 10000, 40}));

    bed.gui.PressNext("Collapse");
    bed.DrawFrame();
    EXPECT_TRUE(Access::Collapse(*console));
    bed.DrawFrame();
    // A, A, B, A, A(error) collapse to A, B, A; the skipped error draws neither message nor trace.
    EXPECT_EQ(bed.gui.Labels(), (std::vector<std::string>{"ShowConsole: 1920 X 1080 ", "A", "B", "A", "W"}));
    auto toggle = bed.gui.Of("toggle").at(0);
    EXPECT_EQ(toggle.rect.width, 0);  // not stretched
}

TEST(LoadDllConsole, ToolbarClearsAndClosesAndTheWindowFollowsADrag) {
    ConsoleBed bed;
    auto console = bed.Place();
    console->ShowConsole(true);
    Platform::Log::Info("x");
    bed.gui.DragTo({100, 120, 500, 400});
    bed.DrawFrame();
    EXPECT_EQ(Access::WindowRect(*console), (Platform::GuiRect{100, 120, 500, 400}));
    EXPECT_EQ(bed.gui.Of("layoutButton").size(), 2U);

    bed.gui.PressNext("Clear");
    bed.DrawFrame();
    EXPECT_EQ(Access::Count(*console), 0U);
    bed.gui.PressNext("Close");
    bed.DrawFrame();
    EXPECT_FALSE(Access::Visible(*console));
    bed.DrawFrame();
    EXPECT_TRUE(bed.gui.Of("window").empty());
}

TEST(LoadDllConsole, ToggleKeyShakeAndTouchScroll) {
    ConsoleBed bed(800, 600);
    auto console = bed.Place();
    auto& input = bed.harness.engine.GetInput();

    input.PressKey(Platform::KeyCode::BackQuote);
    bed.harness.Step();
    EXPECT_TRUE(Access::Visible(*console));
    EXPECT_EQ(bed.log.Count("ShowConsole: 800 X 600 "), 1);
    EXPECT_EQ(Access::Messages(*console).back(), "ShowConsole: 800 X 600 ");
    input.PressKey(Platform::KeyCode::BackQuote);
    bed.harness.Step();
    EXPECT_FALSE(Access::Visible(*console));

    // Squared length 3 exactly does not open; above it does.
    struct Shake {
        Platform::Acceleration a;
        bool opens;
    };
    for (Shake s : {Shake{{1, 1, 1}, false}, Shake{{1, 1, 1.001F}, true}, Shake{{0, 0, -2}, true}}) {
        console->ShowConsole(false);
        input.SetAcceleration(s.a);
        bed.harness.Step();
        EXPECT_EQ(Access::Visible(*console), s.opens) << s.a.z;
    }
    input.SetAcceleration({});

    console->ShowConsole(true);
    input.SetTouches({{0, 10, 10, 0, 12, Platform::TouchPhase::Moved}});
    bed.harness.Step();
    input.SetTouches({{0, 10, 10, 0, 50, Platform::TouchPhase::Stationary}});
    bed.harness.Step();
    EXPECT_EQ(Access::Scroll(*console).y, 12);
    input.SetTouches({});
}

TEST(LoadDllConsole, ShakeDoesNothingWhenSwitchedOff) {
    ConsoleBed bed;
    auto console = bed.Place({{"shakeToOpen", false}});
    bed.harness.engine.GetInput().SetAcceleration({5, 5, 5});
    bed.harness.Step();
    EXPECT_FALSE(Access::Visible(*console));
}

TEST(LoadDllConsole, AWidthChangeResetsTheWindowEvenWhenHidden) {
    ConsoleBed bed(800, 600);
    auto console = bed.Place();
    console->ShowConsole(true);
    bed.gui.DragTo({5, 5, 100, 100});
    bed.DrawFrame();
    console->ShowConsole(false);
    bed.app->SetScreenSize(800, 900);  // the height alone: kept
    bed.harness.Step();
    EXPECT_EQ(Access::WindowRect(*console), (Platform::GuiRect{5, 5, 100, 100}));
    bed.app->SetScreenSize(1000, 900);
    bed.harness.Step();
    EXPECT_EQ(Access::WindowRect(*console), (Platform::GuiRect{30, 30, 940, 840}));
}

TEST(LoadDllConsole, FpsLineComesOnlyMoreThan180SecondsAfterTheLastOne) {
    ConsoleBed bed(1920, 1080, 1.0);
    auto console = bed.Place();  // created (Init) at 0 s, its first frame at 1 s
    auto fpsLines = [&] { return bed.log.Count("FPS:"); };
    auto frameAt = [&](double seconds) {
        bed.harness.clock.Advance(seconds - bed.harness.clock.RealtimeSinceStartup());
        bed.harness.engine.RunFrame();
    };
    for (int t = 2; t <= 180; ++t) frameAt(t);
    EXPECT_EQ(fpsLines(), 0);  // exactly 180 s after Init
    frameAt(181);
    ASSERT_EQ(fpsLines(), 1);
    // 181 frames counted, divided by the constant 180 rather than the 181 s that passed.
    EXPECT_EQ(bed.log.Messages(LogType::Log).back(), "FPS:1.0055555");
    EXPECT_EQ(Access::Messages(*console).back(), "FPS:1.0055555");
    for (int t = 182; t <= 361; ++t) frameAt(t);
    EXPECT_EQ(fpsLines(), 1);
    frameAt(362);
    EXPECT_EQ(fpsLines(), 2);
    EXPECT_EQ(bed.log.Messages(LogType::Log).back(), "FPS:1.0055555");  // 182 to 362
}

TEST(LoadDllConsole, ThreeDayGateComparesTheLocalReadingWithTheUtcReading) {
    struct Case {
        const char* zone;
        std::int64_t storedAgo;  // seconds before now; ignored when absent
        bool stored;
        bool within;
    };
    constexpr std::int64_t day = 86400;
    constexpr std::int64_t hour = 3600;
    const Case cases[] = {
        {"UTC", 0, false, false},
        {"UTC", 3 * day, true, true},
        {"UTC", 3 * day + 1, true, false},
        {"UTC", 0, true, true},
        {"UTC", -1, true, false},  // ahead of the device
        // Eight hours ahead of UTC, the local reading adds eight hours to the age.
        {"XST-8", 3 * day - 8 * hour, true, true},
        {"XST-8", 3 * day - 8 * hour + 1, true, false},
        {"XST-8", -8 * hour, true, true},
        // Five hours behind, a time stored four hours ago lies ahead of the local reading.
        {"YST5", 4 * hour, true, false},
        {"YST5", 5 * hour, true, true},
    };
    for (const Case& c : cases) {
        ScopedZone zone(c.zone);
        ConsoleBed bed;
        auto console = bed.Place();
        const auto now = Platform::Clock::ToUnixSeconds(bed.harness.clock.Now());
        bed.harness.clock.SetNow(Platform::Clock::FromUnixSeconds(now));  // a whole second
        if (c.stored) {
            bed.preferences->SetInt(ConsoleBed::kLastExecuteKey,
                                    static_cast<std::int32_t>(now - c.storedAgo));
        }
        EXPECT_EQ(Access::Gate(*console, 3), c.within) << c.zone << " " << c.storedAgo;
    }
}

TEST(LoadDllConsole, StoredTimeZeroNegativeOrUnreadableSkipsTheConnect) {
    for (std::int32_t stored : {0, -100}) {
        ConsoleBed bed;
        bed.preferences->SetInt(ConsoleBed::kLastExecuteKey, stored);
        bed.Place();
        EXPECT_EQ(bed.log.Count(kSkipLine), 1);
        EXPECT_FALSE(bed.log.Contains("ConnectConsoleServer"));
    }
    ConsoleBed bed;
    bed.usePreferences.reset();
    const Platform::ScopedCurrent<Platform::Preferences> none(nullptr);
    bed.Place();
    EXPECT_EQ(bed.log.Messages(LogType::Warning).at(0).rfind("ConsoleWindow: 读取PrefStore时间失败: ", 0),
              0U);
    EXPECT_EQ(bed.log.Count(kSkipLine), 1);
}
