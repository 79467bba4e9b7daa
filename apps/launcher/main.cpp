// The host program: opens the app package, builds the start scene and runs the loop until the
// game has taken over or the time limit ends it.
//   launcher --package PATH --data DIR [--screen WxH] [--fps N] [--max-seconds S] [--exit-on-handover]
//            [--quiet] [--frame-times PATH] [--window] [--screenshot PATH [--screenshot-at SECONDS]]
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <CLI/CLI.hpp>

#include "LaunchWatch.h"
#include "Platform/core/Clock.h"
#include "Platform/core/Log.h"
#include "Platform/core/Services.h"
#include "Platform/engine/Engine.h"
#include "Platform/engine/FrameTimeLog.h"
#include "Platform/engine/MainLoop.h"
#include "Platform/host/Application.h"
#include "Platform/host/DesktopHostActivity.h"
#include "Platform/render/Display.h"
#include "Platform/storage/AppPackage.h"
#include "Platform/storage/Preferences.h"
#include "StartScene.h"
#include "TkSettings.h"

namespace {

struct Options {
    std::string package;
    std::string data;
    std::string screen = "1920x1080";
    double fps = 60;
    double maxSeconds = 0;
    bool exitOnHandover = false;
    bool quiet = false;
    std::string frameTimes;
    bool window = false;
    std::string screenshot;
    double screenshotAt = 0;
};

template <class T>
bool ParseNumber(std::string_view text, T& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<std::pair<int, int>> ParseScreen(std::string_view v) {
    int width = 0;
    int height = 0;
    auto x = v.find('x');
    if (x == std::string_view::npos || !ParseNumber(v.substr(0, x), width) ||
        !ParseNumber(v.substr(x + 1), height) || width <= 0 || height <= 0)
        return std::nullopt;
    return std::pair{width, height};
}

// A number check with a readable message (CLI11's own prints the whole double range).
std::function<std::string(const std::string&)> AtLeast(double low, bool inclusive) {
    return [=](const std::string& v) {
        double d = 0;
        if (ParseNumber(std::string_view(v), d) && (inclusive ? d >= low : d > low)) return std::string();
        return std::string(inclusive ? "takes a number of at least " : "takes a number above ") +
               std::to_string(static_cast<int>(low));
    };
}

// Every option of the program, one line each.
void AddOptions(CLI::App& app, Options& o) {
    app.set_version_flag("--version", TK_VERSION);
    app.add_option("--package", o.package, "the app package: a zip, or a folder of the same layout")
        ->required();
    app.add_option("--data", o.data, "the persistent data folder (created when missing)")->required();
    app.add_option("--screen", o.screen, "screen size WxH")
        ->capture_default_str()
        ->check([](const std::string& v) {
            return ParseScreen(v) ? std::string() : std::string("takes WxH, for example 1280x720");
        });
    app.add_option("--fps", o.fps, "frames per second")->capture_default_str()->check(AtLeast(0, false));
    app.add_option("--max-seconds", o.maxSeconds, "time limit in seconds, 0 for none")
        ->capture_default_str()
        ->check(AtLeast(0, true));
    app.add_flag("--exit-on-handover", o.exitOnHandover,
                 "exit once the game has taken over, or at once when the launch cannot go on");
    app.add_flag("-q,--quiet", o.quiet, "no progress lines on standard output");
    app.add_option("--frame-times", o.frameTimes,
                   "write one line per frame to PATH: index, start and duration in milliseconds");
    app.add_flag("--window", o.window,
                 "open a window of the screen size (without it, frames are drawn offscreen)");
    app.add_option("--screenshot", o.screenshot, "write a PNG of the frame at --screenshot-at to PATH");
    app.add_option("--screenshot-at", o.screenshotAt, "seconds into the run for --screenshot")
        ->capture_default_str()
        ->check(AtLeast(0, true));
}

// The data folder must take files: every update lands there. Found now rather than as a failed
// write in the middle of an update.
std::optional<std::string> DataFolderProblem(const std::string& data) {
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (ec) return "cannot create the data folder " + data + ": " + ec.message();
    if (!std::filesystem::is_directory(data, ec)) return "the data folder " + data + " is not a folder";
    const std::string probe = data + "/.launcher-write-check-" + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0)
        return "the data folder " + data +
               " is not writable: " + std::error_code(errno, std::generic_category()).message();
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

int Run(int argc, char** argv) {
    CLI::App cli{"The host program: updates the game's code from its servers and hands over to the game.",
                 "launcher"};
    Options options;
    AddOptions(cli, options);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return cli.exit(e);  // --help, --version
        std::cerr << "launcher: " << e.what() << "\n"
                  << "run \"launcher --help\" for the options\n";
        return Launcher::kExitBadStart;
    }
    const auto [width, height] = *ParseScreen(options.screen);
    auto package = Platform::AppPackage::Open(options.package);
    if (!package) {
        std::cerr << "launcher: " << options.package << " is neither a package folder nor a zip package\n";
        return Launcher::kExitBadStart;
    }
    if (auto problem = DataFolderProblem(options.data)) {
        std::cerr << "launcher: " << *problem << "\n";
        return Launcher::kExitBadStart;
    }
    const std::string dataPath = std::filesystem::absolute(options.data).lexically_normal().string();

    Platform::Engine engine;
    Platform::Application app(dataPath, std::move(package));
    app.SetScreenSize(width, height);
    const Platform::ScopedCurrent<Platform::Application> useApp(&app);
    Platform::Preferences preferences(dataPath);
    const Platform::ScopedCurrent<Platform::Preferences> usePreferences(&preferences);
    auto host = Platform::DesktopHostActivity::Install(TkSettings::HostActivityClass, dataPath);

    // Headless runs draw too, offscreen; closing the window ends the run as the time limit does.
    std::string error;
    auto display = Platform::Display::Open(engine,
                                           {.width = width,
                                            .height = height,
                                            .window = options.window,
                                            .screenshotPath = options.screenshot,
                                            .screenshotAt = options.screenshotAt},
                                           error);
    if (!display) {
        std::cerr << "launcher: " << error << "\n";
        return Launcher::kExitBadStart;
    }
    std::optional<Platform::FrameTimeLog> frameTimes;
    if (!options.frameTimes.empty()) {
        try {
            frameTimes.emplace(options.frameTimes);
        } catch (const std::exception& e) {
            std::cerr << "launcher: " << e.what() << "\n";
            return Launcher::kExitBadStart;
        }
        // Each frame is stamped as it starts, before the display collects its input.
        engine.collectInput = [&frameTimes, &engine, collect = engine.collectInput] {
            frameTimes->FrameStarted(engine.FrameCount(), Platform::Clock::Current().RealtimeSinceStartup());
            if (collect) collect();
        };
    }

    // The data path as the system joins it: without a trailing "/".
    std::string watchedPath = dataPath;
    while (watchedPath.size() > 1 && watchedPath.ends_with('/')) watchedPath.pop_back();
    Launcher::LaunchWatch watch(watchedPath, options.quiet ? nullptr : stdout);
    const double start = Platform::Clock::Current().RealtimeSinceStartup();
    auto launcher = Launcher::BuildStartScene(engine.GetScene());
    const auto tip = launcher->UpdateTip;
    Platform::MainLoop loop(engine, {.framesPerSecond = options.fps, .maxSeconds = options.maxSeconds});
    const bool stoppedEarly = loop.Run([&] {
        watch.AfterFrame(engine, tip.get());
        if (display->CloseRequested()) return true;
        if (!options.exitOnHandover) return false;
        return launcher->HandedOver() || watch.Stopped().has_value();
    }) && !display->CloseRequested();
    const double seconds = Platform::Clock::Current().RealtimeSinceStartup() - start;
    if (frameTimes) frameTimes->Finish(Platform::Clock::Current().RealtimeSinceStartup());

    const auto& stats = engine.Http().Stats();
    const bool handedOver = launcher->HandedOver();
    std::printf("launcher: handed-over=%s frames=%llu ms=%.0f requests=%llu bytes=%llu failed=%d\n",
                handedOver ? "yes" : "no", static_cast<unsigned long long>(engine.FrameCount()),
                seconds * 1000, static_cast<unsigned long long>(stats.requests),
                static_cast<unsigned long long>(stats.bytes), watch.FailedFiles());
    std::fflush(stdout);
    if (!options.screenshot.empty() && !display->ScreenshotWritten())
        std::cerr << "launcher: no screenshot written to " << options.screenshot << "\n";
    display.reset();
    if (!options.exitOnHandover) return Launcher::kExitDone;
    if (!handedOver && watch.Stopped()) {
        std::cerr << "launcher: the launch cannot go forward (exit status " << watch.Stopped()->first
                  << "): " << watch.Stopped()->second << "\n";
        return watch.Stopped()->first;
    }
    if (!stoppedEarly) return Launcher::kExitLimit;
    if (watch.FailedFiles() > 0) {
        std::cerr << "launcher: the game took over, but " << watch.FailedFiles()
                  << " listed files failed to download\n";
        return Launcher::kExitFilesFailed;
    }
    return Launcher::kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "launcher: internal error: " << e.what() << "\n";
        return Launcher::kExitInternal;
    }
}
