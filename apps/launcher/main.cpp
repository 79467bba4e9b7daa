// The host program: opens the app package, builds the start scene and runs the loop until the
// game has taken over or the time limit ends it.
//   launcher --package PATH --data DIR [--screen WxH] [--fps N] [--max-seconds S] [--exit-on-handover]
//            [--frame-times PATH]
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/core/Clock.h"
#include "Platform/core/Log.h"
#include "Platform/core/Services.h"
#include "Platform/engine/Engine.h"
#include "Platform/engine/FrameTimeLog.h"
#include "Platform/engine/MainLoop.h"
#include "Platform/host/Application.h"
#include "Platform/host/DesktopHostActivity.h"
#include "Platform/storage/AppPackage.h"
#include "Platform/storage/Preferences.h"
#include "StartScene.h"
#include "TkSettings.h"

namespace {

struct Options {
    std::string package;
    std::string data;
    int width = 1920;
    int height = 1080;
    double fps = 60;
    double maxSeconds = 0;
    bool exitOnHandover = false;
    std::string frameTimes;
};

const char* const kUsage =
    "usage: launcher --package PATH --data DIR [--screen WxH] [--fps N] [--max-seconds S] "
    "[--exit-on-handover] [--frame-times PATH]\n";

template <class T>
bool ParseNumber(std::string_view text, T& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

std::optional<Options> Parse(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--exit-on-handover") {
            o.exitOnHandover = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value";
            return std::nullopt;
        }
        std::string_view v = argv[++i];
        if (arg == "--package") {
            o.package = v;
        } else if (arg == "--data") {
            o.data = v;
        } else if (arg == "--frame-times") {
            o.frameTimes = v;
        } else if (arg == "--screen") {
            auto x = v.find('x');
            if (x == std::string_view::npos || !ParseNumber(v.substr(0, x), o.width) ||
                !ParseNumber(v.substr(x + 1), o.height) || o.width <= 0 || o.height <= 0) {
                error = "--screen takes WxH, for example 1280x720";
                return std::nullopt;
            }
        } else if (arg == "--fps") {
            if (!ParseNumber(v, o.fps) || o.fps <= 0) {
                error = "--fps takes a positive number";
                return std::nullopt;
            }
        } else if (arg == "--max-seconds") {
            if (!ParseNumber(v, o.maxSeconds) || o.maxSeconds < 0) {
                error = "--max-seconds takes a number of seconds";
                return std::nullopt;
            }
        } else {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        }
    }
    if (o.package.empty() || o.data.empty()) {
        error = "--package and --data are required";
        return std::nullopt;
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    auto options = Parse(argc, argv, error);
    if (!options) {
        std::cerr << "launcher: " << error << "\n" << kUsage;
        return 2;
    }
    auto package = Platform::AppPackage::Open(options->package);
    if (!package) {
        std::cerr << "launcher: " << options->package << " is neither a package folder nor a zip package\n";
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(options->data, ec);
    if (ec) {
        std::cerr << "launcher: cannot create " << options->data << ": " << ec.message() << "\n";
        return 2;
    }
    const std::string dataPath = std::filesystem::absolute(options->data).lexically_normal().string();

    Platform::Engine engine;
    Platform::Application app(dataPath, std::move(package));
    app.SetScreenSize(options->width, options->height);
    const Platform::ScopedCurrent<Platform::Application> useApp(&app);
    Platform::Preferences preferences(dataPath);
    const Platform::ScopedCurrent<Platform::Preferences> usePreferences(&preferences);
    auto host = Platform::DesktopHostActivity::Install(TkSettings::HostActivityClass, dataPath);

    std::optional<Platform::FrameTimeLog> frameTimes;
    if (!options->frameTimes.empty()) {
        try {
            frameTimes.emplace(options->frameTimes);
        } catch (const std::exception& e) {
            std::cerr << "launcher: " << e.what() << "\n";
            return 2;
        }
        engine.collectInput = [&] {
            frameTimes->FrameStarted(engine.FrameCount(), Platform::Clock::Current().RealtimeSinceStartup());
        };
    }

    const double start = Platform::Clock::Current().RealtimeSinceStartup();
    auto launcher = Launcher::BuildStartScene(engine.GetScene());
    Platform::MainLoop loop(engine, {.framesPerSecond = options->fps, .maxSeconds = options->maxSeconds});
    const bool handedOver = loop.Run([&] { return options->exitOnHandover && launcher->HandedOver(); });
    const double seconds = Platform::Clock::Current().RealtimeSinceStartup() - start;
    if (frameTimes) frameTimes->Finish(Platform::Clock::Current().RealtimeSinceStartup());

    const auto& stats = engine.Http().Stats();
    std::printf("launcher: handed-over=%s frames=%llu ms=%.0f requests=%llu bytes=%llu\n",
                launcher->HandedOver() ? "yes" : "no", static_cast<unsigned long long>(engine.FrameCount()),
                seconds * 1000, static_cast<unsigned long long>(stats.requests),
                static_cast<unsigned long long>(stats.bytes));
    if (options->exitOnHandover && !handedOver) return 1;
    return 0;
}
