// The list-based download run killed at several points, then run again: whatever the kill hit,
// the next run completes, fetches again only what the temp list does not record, and leaves
// every stored file matching the server list. The run is a real child process (tk_listrun).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/crypto/Crypto.h"
#include "support/Bytes.h"
#include "support/ListContent.h"
#include "support/Spawn.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

// Counts over all requests the server has on record, so once both runs have happened the result
// covers both.
int RequestsTo(const TestHttpServer& server, const std::string& path) {
    int n = 0;
    for (auto& r : server.Requests()) n += r.path == path;
    return n;
}

// The condition is checked before the clock, so it runs at least once. A timeout returns false
// instead of failing the test here, which lets the caller kill and reap the child first.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct KillPoint {
    // Used as the suffix of the generated test name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // Waits until the child is where the kill should hit it.
    std::function<bool(const TestHttpServer&, const fs::path& data)> reached;
};

class LoadDllListKill : public ::testing::TestWithParam<KillPoint> {};

TEST_P(LoadDllListKill, KilledThenRunAgainCompletes) {
    TempDir dir;
    std::vector<ListedContent> files;
    files.reserve(5);
    // Each file has its own letter and its own length, 60000 to 60004 bytes, so a truncated or
    // swapped file cannot compare equal.
    for (int i = 0; i < 5; ++i)
        files.push_back(
            {"f" + std::to_string(i) + ".bin", std::string(60000 + i, static_cast<char>('a' + i))});
    dir.Write("pkg/assets/updatever.txt", "v1\n");
    dir.Write("pkg/assets/dllfiles.txt", "");
    PublishList(dir, "www/cdn", "v2", files);
    TestHttpServer server(dir.Path() / "www");
    // The third file trickles, so a kill can find it in flight.
    server.SetTrickle("/cdn/f2.bin", 4000, std::chrono::milliseconds(20));
    const fs::path data = dir.Path() / "data";
    // Both runs get the same arguments and the same data folder; the second therefore starts from
    // whatever the killed one left there.
    const std::vector<std::string> args{std::string(TK_BINARY_DIR) + "/bin/tk_listrun",
                                        "--package",
                                        (dir.Path() / "pkg").string(),
                                        "--data",
                                        data.string(),
                                        "--server",
                                        server.Url("/cdn/"),
                                        "--max-seconds",
                                        "60"};

    const pid_t first = SpawnWithLog(args, dir.Path() / "first.log");
    ASSERT_GT(first, 0);
    // The result is kept and asserted only after the kill and the wait, so a kill point that is
    // not reached leaves no child running.
    const bool reached = GetParam().reached(server, data);
    kill(first, SIGKILL);
    const int firstExit = WaitExit(first);
    ASSERT_TRUE(reached) << ReadFileToString(dir.Path() / "first.log");
    // A child ended by SIGKILL reports 128 + 9 = 137. Any other code means it ended by itself, and
    // there would be no interrupted run to resume.
    ASSERT_EQ(firstExit, 128 + SIGKILL) << ReadFileToString(dir.Path() / "first.log");
    // No stored file is ever a part of its download.
    for (auto& f : files) {
        // A file may be missing at this point, but one that stands under its final name must be
        // whole.
        if (fs::exists(data / f.path)) {
            EXPECT_EQ(ReadFileToString(data / f.path), f.bytes) << f.path;
        }
    }
    // The server goes on counting through the second run, so the counts at the kill are the base
    // for the comparisons below.
    std::vector<int> before;
    before.reserve(files.size());
    for (auto& f : files) before.push_back(RequestsTo(server, "/cdn/" + f.path));

    // Lifts the trickle, so the second run gets f2.bin at normal speed.
    server.ClearFaults();
    const pid_t second = SpawnWithLog(args, dir.Path() / "second.log");
    ASSERT_GT(second, 0);
    ASSERT_EQ(WaitExit(second), 0) << ReadFileToString(dir.Path() / "second.log");
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(ReadFileToString(data / files[i].path), files[i].bytes) << files[i].path;
        // A file the first run completed (it fetched the next one after it) is not fetched again.
        const bool completedFirst = i + 1 < files.size() && before[i + 1] > 0;
        if (completedFirst) {
            EXPECT_EQ(RequestsTo(server, "/cdn/" + files[i].path), before[i]) << files[i].path;
        }
        // Holds for files cut off or not yet started too: the second run may ask for each at most
        // once.
        EXPECT_LE(RequestsTo(server, "/cdn/" + files[i].path), before[i] + 1) << files[i].path;
    }
    EXPECT_EQ(ReadFileToString(data / "ver.txt"), "v2\n");
    EXPECT_EQ(ReadFileToString(data / "updatedllfiles.txt"), ResList(files));
    EXPECT_FALSE(fs::exists(data / "tempdllfiles.txt"));
    EXPECT_FALSE(fs::exists(data / "dllfiles.txt"));
    for (auto& entry : fs::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".temp"), std::string::npos) << name;
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Points, LoadDllListKill,
    ::testing::Values(KillPoint{"WhileAFileStreams",
                                [](const TestHttpServer& s, const fs::path&) {
                                    if (!WaitFor([&] { return RequestsTo(s, "/cdn/f2.bin") > 0; }))
                                        return false;
                                    // The request is on record before its body is through. At 4000
                                    // bytes every 20 ms the 60002 bytes take about 300 ms, so
                                    // after 100 ms the file is still in flight.
                                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                    return true;
                                }},
                      KillPoint{"AfterTheListArrived",
                                [](const TestHttpServer&, const fs::path& data) {
                                    // A completed run leaves no dllfiles.txt, as the test checks
                                    // at its end, so seeing it means the run is still under way.
                                    return WaitFor([&] { return fs::exists(data / "dllfiles.txt"); });
                                }},
                      KillPoint{"AroundTheCommit",
                                [](const TestHttpServer& s, const fs::path& data) {
                                    // The last file requested: the commit follows within moments.
                                    if (!WaitFor([&] { return RequestsTo(s, "/cdn/f4.bin") > 0; }))
                                        return false;
                                    // Waiting for the final name as well puts the kill after the
                                    // last file is stored, not during its transfer.
                                    return WaitFor([&] { return fs::exists(data / "f4.bin"); });
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
