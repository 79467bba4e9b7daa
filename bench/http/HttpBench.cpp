// Sequential GETs from the local test server: 1,000 files of 4 KiB and 100 files of 1 MiB, fetched
// one after another by a routine in the real main loop capped at 60 frames per second, and by
// curl's command line with every URL in one process (one reused connection). Prints files per
// second and MiB/s for both; the best of several rounds counts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/core/Log.h"
#include "Platform/engine/MainLoop.h"
#include "Platform/net/HttpClient.h"
#include "Platform/net/HttpRequest.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

using namespace Platform;

namespace {

struct Set {
    const char* name;
    int count;
    std::size_t size;
    std::vector<std::string> urls;
};

struct Figures {
    double seconds = 1e30;
    std::uint64_t frames = 0;
};

Routine FetchAll(const std::vector<std::string>& urls, std::size_t expected, int& done, bool& failed) {
    for (auto& url : urls) {
        auto request = HttpRequest::Get(url);
        co_await request->Send();
        if (request->Result() != HttpResult::Success || request->Bytes().size() != expected) failed = true;
        ++done;
    }
}

double Elapsed(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool RunClient(const Set& set, Figures& best) {
    Engine engine;
    HttpClient client;
    engine.AddIoPump(client);
    int done = 0;
    bool failed = false;
    const auto start = std::chrono::steady_clock::now();
    engine.Routines().Start(FetchAll(set.urls, set.size, done, failed));
    MainLoop loop(engine, {.framesPerSecond = 60, .maxSeconds = 120});
    const bool finished = loop.Run([&] { return done == set.count; });
    const double seconds = Elapsed(start);
    engine.RemoveIoPump(client);
    if (!finished || failed) return false;
    if (seconds < best.seconds) best = {seconds, engine.FrameCount()};
    return true;
}

bool RunCurl(const std::string& config, Figures& best) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(("curl -s -f -K '" + config + "'").c_str());
    const double seconds = Elapsed(start);
    if (rc != 0) return false;
    if (seconds < best.seconds) best.seconds = seconds;
    return true;
}

void Report(const char* who, const Set& set, const Figures& f) {
    const double mib = static_cast<double>(set.size) * set.count / (1024.0 * 1024.0);
    std::printf("  %-22s %8.3f s %10.0f files/s %9.1f MiB/s", who, f.seconds, set.count / f.seconds,
                mib / f.seconds);
    if (f.frames) std::printf("   (%llu frames)", static_cast<unsigned long long>(f.frames));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    Log::SetEchoToStderr(false);
    TestSupport::TempDir dir;
    TestSupport::TestHttpServer server(dir.Path());
    std::vector<Set> sets = {{"1,000 files of 4 KiB", 1000, 4096, {}},
                             {"100 files of 1 MiB", 100, 1 << 20, {}}};
    int setIndex = 0;
    bool ok = true;
    for (auto& set : sets) {
        const std::string folder = "set" + std::to_string(setIndex++);
        const std::string config = (dir.Path() / (folder + ".curl")).string();
        std::ofstream cfg(config);
        std::string content(set.size, 'x');
        for (int i = 0; i < set.count; ++i) {
            const std::string name = folder + "/" + std::to_string(i) + ".bin";
            content[0] = static_cast<char>('a' + i % 26);
            dir.Write(name, content);
            set.urls.push_back(server.Url("/" + name));
            cfg << "url = \"" << set.urls.back() << "\"\noutput = \"/dev/null\"\n";
        }
        cfg.close();

        Figures client;
        Figures curl;
        for (int r = 0; r < rounds; ++r) {
            ok = RunClient(set, client) && ok;
            ok = RunCurl(config, curl) && ok;
        }
        std::printf("%s, sequential, best of %d:\n", set.name, rounds);
        Report("HTTP client, 60 fps", set, client);
        Report("curl command line", set, curl);
        std::printf("  client rate / curl rate: %.0f %%\n", 100.0 * curl.seconds / client.seconds);
    }
    if (!ok) {
        std::fprintf(stderr, "a transfer failed\n");
        return 1;
    }
    return 0;
}
