// tk_listrun: runs the list-based download run once on a launcher in its start scene, on the real
// main loop, for the kill test and the benchmark. The update directory is the data folder.
//   tk_listrun --package DIR --data DIR --server URL [--max-seconds S]
// Prints "listrun: result=complete|error|timeout ms=N rss-before-kib=N rss-peak-kib=N"; exits 0
// when the run completed, 1 on its error path, 3 when the time ran out.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "../apps/launcher/StartScene.h"
#include "ExternFunc/TKBaseData.h"
#include "Platform/core/Clock.h"
#include "Platform/core/Services.h"
#include "Platform/engine/Engine.h"
#include "Platform/engine/MainLoop.h"
#include "Platform/host/Application.h"
#include "Platform/storage/AppPackage.h"
#include "Platform/storage/Preferences.h"
#include "support/LoadDllTestAccess.h"

namespace {

// The process's peak resident set so far, in KiB.
long PeakRssKib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string package;
    std::string data;
    std::string server;
    double maxSeconds = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--package") package = argv[i + 1];
        if (arg == "--data") data = argv[i + 1];
        if (arg == "--server") server = argv[i + 1];
        if (arg == "--max-seconds") maxSeconds = std::stod(argv[i + 1]);
    }
    if (package.empty() || data.empty() || server.empty()) {
        std::cerr << "usage: tk_listrun --package DIR --data DIR --server URL [--max-seconds S]\n";
        return 2;
    }
    std::filesystem::create_directories(data);
    const std::string dataPath = std::filesystem::absolute(data).lexically_normal().string();
    Platform::Engine engine;
    Platform::Application app(dataPath, Platform::AppPackage::Open(package));
    Platform::ScopedCurrent<Platform::Application> useApp(&app);
    Platform::Preferences preferences(dataPath);
    Platform::ScopedCurrent<Platform::Preferences> usePreferences(&preferences);
    auto config = std::make_shared<TKBase::ServerConfig>();
    TKBase::TKBaseData::mServerConfig = config;
    // The package holds no version record, so the launcher's own launch stops at once.
    auto launcher = Launcher::BuildStartScene(engine.GetScene());
    engine.RunFrame();
    LoadDllTestAccess::SetUpdatePath(dataPath + "/");
    LoadDllTestAccess::SetUpdateServer(server);
    const long rssBefore = PeakRssKib();
    const double start = Platform::Clock::Current().RealtimeSinceStartup();
    enum { Running, Complete, Error } result = Running;
    LoadDllTestAccess::StartDownLoadAssets(
        *launcher, [&] { result = Complete; }, [&] { result = Error; });
    Platform::MainLoop loop(engine, {.framesPerSecond = 60, .maxSeconds = maxSeconds});
    loop.Run([&] { return result != Running; });
    const double ms = (Platform::Clock::Current().RealtimeSinceStartup() - start) * 1000;
    std::printf("listrun: result=%s ms=%.0f rss-before-kib=%ld rss-peak-kib=%ld\n",
                result == Complete ? "complete"
                : result == Error  ? "error"
                                   : "timeout",
                ms, rssBefore, PeakRssKib());
    return result == Complete ? 0 : result == Error ? 1 : 3;
}
