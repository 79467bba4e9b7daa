// Console benchmark, on 127.0.0.1 only.
//  1. Mirroring: N captured messages of 100 bytes (as mirrored) through the console to a console
//     server, against a plain loop of blocking sends of the same frames on one socket to the same
//     server. Each run ends when the server has every byte. Target: at least 80 % of the plain rate.
//     Rounds alternate the two, and the ratio is the median of each round's pair, so a change of
//     the machine's load between rounds moves both sides. The main thread's CPU time per message
//     is reported beside it: on a loaded machine the wall rate swings with the scheduling of the
//     server's thread, the CPU time much less.
//  2. Capture cost with the link down: a log call with nobody listening, against the same call
//     with a console listening (listed, mirrored text built, dropped by the down link); and what
//     1,000 such messages cost in one frame of a 60-fps loop (16.7 ms).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <ctime>
#include <optional>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/core/Services.h"
#include "support/ConsoleBed.h"
#include "support/TestConsoleServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using TestSupport::TestConsoleServer;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One mirroring run: messages per second of wall time, and the sending thread's CPU time per
// message in nanoseconds (the sends and what leads to them, until the last one returns).
struct Rate {
    double perSecond = 0;
    double cpuNanos = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const std::string kMessage(99, 'm');  // + "\n" = 100 bytes mirrored

// The console on an engine, as the programs have it: no test log capture listening beside it.
struct ConsoleRig {
    ConsoleRig() {
        Platform::ProcessState::ResetAll();
        std::filesystem::create_directories(dir.Path() / "pkg" / "assets");
        app = std::make_unique<Platform::Application>(
            dir.Str(), Platform::AppPackage::Open((dir.Path() / "pkg").string()));
        useApp.emplace(app.get());
        preferences = std::make_unique<Platform::Preferences>(dir.Path());
        usePreferences.emplace(preferences.get());
    }
    ~ConsoleRig() {
        auto& scene = harness.engine.GetScene();
        for (auto& root : std::vector(scene.Roots())) scene.Destroy(root.get());
        scene.FlushDestroyed();
        Platform::ProcessState::ResetAll();
        usePreferences.reset();
        useApp.reset();
    }
    ConsoleRig(const ConsoleRig&) = delete;
    ConsoleRig& operator=(const ConsoleRig&) = delete;
    void Place() {
        harness.engine.GetScene().CreateObject("Console")->AddComponent<TKBase::LoadDllConsole>();
        harness.Step();
    }
    TestSupport::TempDir dir;
    TestSupport::FrameHarness harness;
    std::unique_ptr<Platform::Application> app;
    std::unique_ptr<Platform::Preferences> preferences;
    std::optional<Platform::ScopedCurrent<Platform::Application>> useApp;
    std::optional<Platform::ScopedCurrent<Platform::Preferences>> usePreferences;
};

Rate MirrorThroughConsole(int messages, bool sendOnly = false) {
    TestConsoleServer server;
    ConsoleRig rig;
    Platform::FileSystem::WriteAllText(rig.dir.Path() / "pkg" / "assets" / "Console.txt", server.Endpoint());
    rig.Place();
    TKBase::LoadDllConsole::OpenConsoleServer();
    if (!server.WaitFor([&] { return server.Connections() == 1 && server.ReceivedSize(0) > 0; }))
        std::abort();
    const std::size_t before = server.ReceivedSize(0);
    const std::size_t expected = before + static_cast<std::size_t>(messages) * 102;
    const auto start = Clock::now();
    const double cpu = ThreadCpuSeconds();
    if (sendOnly) {
        const std::string mirrored = kMessage + "\n";
        for (int i = 0; i < messages; ++i) TKBase::LoadDllConsole::Send(mirrored);
    } else {
        for (int i = 0; i < messages; ++i) Platform::Log::Info(kMessage);
    }
    const double cpuNanos = (ThreadCpuSeconds() - cpu) * 1e9 / messages;
    if (!server.WaitFor([&] { return server.ReceivedSize(0) >= expected; }, std::chrono::seconds(120)))
        std::abort();
    return {messages / Seconds(start), cpuNanos};
}

Rate MirrorPlain(int messages) {
    TestConsoleServer server;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    const std::string frame = TestSupport::ConsoleFrame(kMessage + "\n");
    const std::size_t expected = static_cast<std::size_t>(messages) * frame.size();
    const auto start = Clock::now();
    const double cpu = ThreadCpuSeconds();
    for (int i = 0; i < messages; ++i) {
        std::size_t sent = 0;
        while (sent < frame.size()) {
            const ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) std::abort();
            sent += static_cast<std::size_t>(n);
        }
    }
    const double cpuNanos = (ThreadCpuSeconds() - cpu) * 1e9 / messages;
    if (!server.WaitFor([&] { return server.ReceivedSize(0) >= expected; }, std::chrono::seconds(120)))
        std::abort();
    const Rate rate{messages / Seconds(start), cpuNanos};
    ::close(fd);
    return rate;
}

// Nanoseconds per log call, with or without a console listening (its link down).
double LogCallCost(int messages, bool withConsole) {
    ConsoleRig rig;
    if (withConsole) rig.Place();
    const auto start = Clock::now();
    for (int i = 0; i < messages; ++i) Platform::Log::Info(kMessage);
    return Seconds(start) * 1e9 / messages;
}

}  // namespace

int main(int argc, char** argv) {
    const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    Platform::Log::SetEchoToStderr(false);

    std::vector<double> console;
    std::vector<double> plain;
    std::vector<double> ratios;
    std::vector<double> consoleCpu;
    std::vector<double> plainCpu;
    std::vector<double> sendOnly;
    std::vector<double> sendOnlyCpu;
    for (int r = 0; r < rounds; ++r) {
        // The two sides of a pair take turns going first: a run just after another one can fare
        // better or worse (the loopback's wakeups settle into one of two rhythms), and that must
        // not lean on one side.
        Rate p;
        Rate c;
        if (r % 2 == 0) {
            p = MirrorPlain(messages);
            c = MirrorThroughConsole(messages);
        } else {
            c = MirrorThroughConsole(messages);
            p = MirrorPlain(messages);
        }
        const Rate s = MirrorThroughConsole(messages, true);
        sendOnly.push_back(s.perSecond / p.perSecond);
        sendOnlyCpu.push_back(s.cpuNanos);
        plain.push_back(p.perSecond);
        console.push_back(c.perSecond);
        ratios.push_back(c.perSecond / p.perSecond);
        plainCpu.push_back(p.cpuNanos);
        consoleCpu.push_back(c.cpuNanos);
    }
    const double c = Median(console);
    const double p = Median(plain);
    const double ratio = Median(ratios);
    const double cc = Median(consoleCpu);
    const double pc = Median(plainCpu);
    std::printf("mirroring, %d messages of 100 bytes, median of %d rounds\n", messages, rounds);
    std::printf("| path | messages/s | MB/s of payload | sender CPU ns/message |\n|---|---|---|---|\n");
    std::printf("| console (capture + frame + blocking send) | %.0f | %.1f | %.0f |\n", c, c * 100 / 1e6, cc);
    std::printf("| plain blocking sends, one socket | %.0f | %.1f | %.0f |\n", p, p * 100 / 1e6, pc);
    std::printf("| ratio (median of the rounds' pairs) | %.0f %% (target >= 80 %%) |  | %.0f %% |\n",
                100 * ratio, 100 * pc / cc);
    std::printf("| for reference: the link's send alone, no capture | %.0f %% of plain |  | %.0f |\n\n",
                100 * Median(sendOnly), Median(sendOnlyCpu));

    std::vector<double> bare;
    std::vector<double> captured;
    for (int r = 0; r < rounds; ++r) {
        bare.push_back(LogCallCost(messages, false));
        captured.push_back(LogCallCost(messages, true));
    }
    const double b = Median(bare);
    const double k = Median(captured);
    std::printf("capture with the link down, %d messages, median of %d rounds\n", messages, rounds);
    std::printf("| case | ns per message |\n|---|---|\n");
    std::printf("| log call, nobody listening | %.0f |\n", b);
    std::printf("| log call, console listening | %.0f |\n", k);
    std::printf("| capture cost | %.0f |\n", k - b);
    std::printf("| 1,000 messages in one frame | %.3f ms of 16.7 ms |\n", k * 1000 / 1e6);
    const bool ok = ratio >= 0.8 && k * 1000 / 1e6 < 16.7;
    std::printf("\n%s\n", ok ? "all targets met" : "TARGET MISSED");
    return ok ? 0 : 1;
}
