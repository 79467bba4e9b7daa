// The console window drawn by the immediate-mode GUI on an offscreen display: where it sits, its
// bold size-32 labels, its toolbar, the error button and collapse, checked by pixels and by the
// GUI's fonts. Set TK_CONSOLE_PICTURE to a path to keep the picture of the window over a scene.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/NetworkErrorDialog.h"
#include "Platform/render/Display.h"
#include "Platform/render/Screenshot.h"
#include "Platform/ui/UiCanvas.h"
#include "Platform/ui/UiRect.h"
#include "Platform/ui/UiSlider.h"
#include "support/ConsoleBed.h"

namespace {

using Access = LoadDllConsoleTestAccess;
using Platform::LogType;
using Platform::Rgba;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr const char* kBoldFont = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";

bool Green(Rgba p) {
    return p.g > 160 && p.r < 90 && p.b < 90;
}
bool Red(Rgba p) {
    return p.r > 160 && p.g < 90 && p.b < 90;
}
bool Black(Rgba p) {
    return p.r < 4 && p.g < 4 && p.b < 4;
}
// The GUI's default button face over its window background.
bool ButtonFace(Rgba p) {
    return p.b > p.r + 40 && p.b > 60;
}

// A run of rows or columns [first, last] in which some pixel passes.
struct Span {
    int first;
    int last;
};

class ConsoleDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        display = Platform::Display::Open(bed.harness.engine, {.width = kWidth, .height = kHeight}, error);
        ASSERT_NE(display, nullptr) << error;
        console = bed.Place();
    }

    // Runs frames and reads the picture of the last.
    void Frames(int n) {
        bed.harness.Step(n);
        ASSERT_TRUE(display->Target().ReadPixels(frame));
    }
    // x from the left, y down from the top, as the GUI counts.
    Rgba Pixel(int x, int y) const {
        const std::size_t at = 4 * (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x));
        return {frame[at], frame[at + 1], frame[at + 2], frame[at + 3]};
    }
    // Top-left GUI coordinates; input is y up.
    void Click(float x, float yFromTop) { bed.harness.engine.GetInput().AddClick({x, kHeight - yFromTop}); }

    // Runs of rows (top-down) of the box x0..x1, y0..y1 holding a pixel that passes.
    std::vector<Span> Rows(int x0, int y0, int x1, int y1, const std::function<bool(Rgba)>& pass) const {
        std::vector<Span> runs;
        for (int y = y0; y <= y1; ++y) {
            bool any = false;
            for (int x = x0; x <= x1 && !any; ++x) any = pass(Pixel(x, y));
            if (!any) continue;
            if (!runs.empty() && runs.back().last == y - 1) {
                runs.back().last = y;
            } else {
                runs.push_back({y, y});
            }
        }
        return runs;
    }
    // Runs of columns of one row holding a pixel that passes.
    std::vector<Span> Columns(int y, int x0, int x1, const std::function<bool(Rgba)>& pass) const {
        std::vector<Span> runs;
        for (int x = x0; x <= x1; ++x) {
            if (!pass(Pixel(x, y))) continue;
            if (!runs.empty() && runs.back().last >= x - 3) {
                runs.back().last = x;
            } else {
                runs.push_back({x, x});
            }
        }
        return runs;
    }
    int Width(const Span& band, const std::function<bool(Rgba)>& pass) const {
        int first = kWidth;
        int last = -1;
        for (int y = band.first; y <= band.last; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (!pass(Pixel(x, y))) continue;
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
        return last - first + 1;
    }

    TestSupport::ConsoleBed bed{kWidth, kHeight};
    std::unique_ptr<Platform::Display> display;
    std::shared_ptr<TKBase::LoadDllConsole> console;
    std::vector<std::uint8_t> frame;
};

TEST_F(ConsoleDrawTest, WindowSitsAtItsRectWithBoldSize32LabelsAndAWorkingToolbar) {
    console->ShowConsole(true);
    Platform::Log::Info("HHHH");
    Frames(3);  // a size asked for the first time is made for the next frame

    const Platform::GuiRect rect{30, 30, kWidth - 60, kHeight - 60};
    EXPECT_EQ(Access::WindowRect(*console), rect) << "the GUI kept the window where the console put it";
    EXPECT_EQ(display->Gui().FontSource(32, true), kBoldFont);
    // The window's edges: the clear colour 5 pixels outside, the window 5 pixels inside.
    const std::pair<int, int> outside[] = {{25, 240}, {kWidth - 25, 240}, {320, 25}, {320, kHeight - 25}};
    const std::pair<int, int> inside[] = {{35, 240}, {kWidth - 35, 240}, {320, 35}, {320, kHeight - 35}};
    for (auto [x, y] : outside) EXPECT_TRUE(Black(Pixel(x, y))) << x << "," << y;
    for (auto [x, y] : inside) EXPECT_FALSE(Black(Pixel(x, y))) << x << "," << y;

    // One green line of capitals, as tall as capitals of 32 pixels (a cap height of about 23).
    const auto lines = Rows(31, 31, kWidth - 31, kHeight - 31, Green);
    ASSERT_EQ(lines.size(), 1U);
    const int capHeight = lines[0].last - lines[0].first + 1;
    EXPECT_GE(capHeight, 20);
    EXPECT_LE(capHeight, 26);

    // The toolbar's row lies inside the window, under the scroll view: "Clear" and "Close" are
    // the first two button faces; "Close" hides the window.
    const auto faces = Rows(31, kHeight - 90, kWidth - 31, kHeight - 31, ButtonFace);
    ASSERT_FALSE(faces.empty()) << "no toolbar row";
    const int row = (faces.back().first + faces.back().last) / 2;
    const auto buttons = Columns(row, 31, kWidth - 31, ButtonFace);
    ASSERT_GE(buttons.size(), 2U);
    Click(static_cast<float>(buttons[1].first + buttons[1].last) / 2, static_cast<float>(row));
    Frames(3);
    EXPECT_FALSE(Access::Visible(*console));
    EXPECT_TRUE(Black(Pixel(320, 240))) << "the window is gone";
}

TEST_F(ConsoleDrawTest, ErrorButtonShowsOnlyForAnErrorLoggedWhileHidden) {
    struct Case {
        LogType type;
        bool shownWhenLogged;
        bool button;
    };
    const Case cases[] = {
        {LogType::Error, false, true}, {LogType::Assert, false, true},   {LogType::Exception, false, true},
        {LogType::Error, true, false}, {LogType::Warning, false, false}, {LogType::Log, false, false},
    };
    // errorButtonRect: (width / 2, 50, 60, 40).
    const int x0 = kWidth / 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Platform::LogTypeName(c.type)) + (c.shownWhenLogged ? " shown" : " hidden"));
        console->ShowConsole(c.shownWhenLogged);
        Platform::Log::Write(c.type, "boom", "at here");
        console->ShowConsole(false);
        Frames(3);
        EXPECT_EQ(!Rows(x0, 50, x0 + 59, 89, Red).empty(), c.button);
        EXPECT_EQ(!Rows(x0, 50, x0 + 59, 89, ButtonFace).empty(), c.button);
        if (c.button) {
            Click(static_cast<float>(x0 + 30), 70);
            Frames(3);
            EXPECT_TRUE(Access::Visible(*console)) << "the button opens the window";
            EXPECT_FALSE(Access::ErrorButton(*console));
            console->ShowConsole(false);
            Frames(2);
            EXPECT_TRUE(Rows(x0, 50, x0 + 59, 89, Red).empty()) << "pressed, the button is gone";
        }
    }
}

TEST_F(ConsoleDrawTest, CollapseDrawsRepeatedMessagesOnce) {
    const std::string wide = "WWWWWWWWWW";
    const std::string narrow = "I";
    console->ShowConsole(true);
    for (const auto* m : {&wide, &wide, &narrow, &wide}) Platform::Log::Info(*m);
    for (bool collapse : {false, true}) {
        SCOPED_TRACE(collapse ? "collapsed" : "all");
        Access::SetCollapse(*console, collapse);
        Frames(3);
        const auto lines = Rows(31, 31, kWidth - 31, kHeight - 31, Green);
        std::vector<bool> wideLines;
        wideLines.reserve(lines.size());
        for (const Span& line : lines) wideLines.push_back(Width(line, Green) > 100);
        const std::vector<bool> expected =
            collapse ? std::vector<bool>{true, false, true} : std::vector<bool>{true, true, false, true};
        EXPECT_EQ(wideLines, expected);
    }
}

// Chinese lines draw their own glyphs from the fallback font, not the GUI's "?": full-width
// characters make a line wider than as many question marks (the same width when they fall back),
// with more ink.
TEST_F(ConsoleDrawTest, ChineseLabelDrawsItsGlyphs) {
    console->ShowConsole(true);
    Platform::Log::Info("??????");
    Platform::Log::Info("本地时间超过");
    Frames(3);  // new characters are merged into the fonts for the next frame

    // A question mark's dot stands apart from its hook: bands a few rows apart are one line.
    std::vector<Span> lines;
    for (const Span& band : Rows(31, 31, kWidth - 31, kHeight - 31, Green)) {
        if (!lines.empty() && band.first - lines.back().last <= 6) {
            lines.back().last = band.last;
        } else {
            lines.push_back(band);
        }
    }
    ASSERT_EQ(lines.size(), 2U);
    const int marks = Width(lines[0], Green);
    const int chinese = Width(lines[1], Green);
    EXPECT_GT(chinese, marks * 5 / 4) << "question marks " << marks << " px, Chinese " << chinese << " px";
    EXPECT_GE(chinese, 6 * 20) << "six full-width characters of 32 pixels";
    const auto ink = [&](const Span& band) {
        int n = 0;
        for (int y = band.first; y <= band.last; ++y)
            for (int x = 31; x < kWidth - 31; ++x) n += Green(Pixel(x, y)) ? 1 : 0;
        return n;
    };
    EXPECT_GT(2 * ink(lines[1]), 3 * ink(lines[0]));
}

// The picture of the console over a scene of the start: a progress bar and the network-error
// dialog under the window, each severity in its colour.
TEST_F(ConsoleDrawTest, PictureOfTheWindowOverTheStartScene) {
    auto& scene = bed.harness.engine.GetScene();
    auto canvas = scene.CreateObject("Canvas");
    canvas->AddComponent<Platform::UiCanvas>();
    auto bar = scene.CreateObject("ProgressBar", canvas.get());
    auto& box = Platform::UiRect::Of(*bar);
    box.SetAnchorMin({0.1F, 0.05F});
    box.SetAnchorMax({0.9F, 0.1F});
    box.SetSizeDelta({0, 0});
    bar->AddComponent<Platform::UiSlider>()->SetValue(0.6F);
    NetworkErrorDialog::Build(scene, "Network Error");
    console->ShowConsole(true);
    Platform::Log::Info("Download dllfiles main.dll OK :count = 12");
    Platform::Log::Warning("ConsoleWindow: 本地时间超过3天，跳过执行。");
    Platform::Log::Write(LogType::Error, "Remote Console DisConnected: ", "at LoadDllConsole.OnReceived");
    Platform::Log::Info("FPS:59.98889");
    Frames(3);

    const char* kept = std::getenv("TK_CONSOLE_PICTURE");
    const std::string path = kept ? kept : (bed.dir.Path() / "console.png").string();
    std::string error;
    ASSERT_TRUE(Platform::Screenshot::WritePng(display->Target(), path, error)) << error;
    EXPECT_TRUE(Platform::FileSystem::Exists(path));
    EXPECT_EQ(Rows(31, 31, kWidth - 31, kHeight - 31, Red).size(), 2U)
        << "the error's message and stack trace";
    EXPECT_EQ(Rows(31, 31, kWidth - 31, kHeight - 31, Green).size(), 2U);
}

}  // namespace
