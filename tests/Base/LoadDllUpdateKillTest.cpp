// The host program killed while it downloads, then started again: what it stored survives, and
// nothing under a digest-stamped name ever fails its digest. The launcher runs as a real child
// process against the test server.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/Bytes.h"
#include "support/LauncherBed.h"
#include "support/LauncherSteps.h"
#include "support/SampleContent.h"
#include "support/Spawn.h"

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

// The launcher program with its standard error in logFile; returns its process id.
pid_t SpawnLauncher(const LauncherBed& bed, const fs::path& logFile) {
    return SpawnWithLog({std::string(TK_BINARY_DIR) + "/bin/launcher", "--package", bed.PackageDir().string(),
                         "--data", bed.DataDir().string(), "--max-seconds", "30", "--exit-on-handover"},
                        logFile);
}

// The game archive served in `pieces` pieces, `pause` apart; returns its CDN path.
std::string TrickleGameArchive(LauncherBed& bed, const SamplePublication& p, std::uintmax_t pieces,
                               std::chrono::milliseconds pause) {
    std::string slow = p.CdnPath("tkgame.assetpak");
    bed.server.SetTrickle(slow, fs::file_size(p.CdnFile("tkgame.assetpak")) / pieces + 1, pause);
    return slow;
}

}  // namespace

TEST(LoadDllUpdateKill, KilledDuringADownloadThenRestartedCompletes) {
    LauncherBed bed;
    const auto p = SampleContent::Publish(bed);
    const auto updateDir = SampleContent::UpdateDir(bed, p);
    // The game archive trickles in about a hundred pieces, so the kill finds it in flight.
    const std::string slow = TrickleGameArchive(bed, p, 100, std::chrono::milliseconds(30));

    const pid_t first = SpawnLauncher(bed, bed.dir.Path() / "first.log");
    ASSERT_GT(first, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (RequestsTo(bed, slow) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(first, SIGKILL), 0);
    EXPECT_EQ(WaitExit(first), 128 + SIGKILL);
    ASSERT_EQ(RequestsTo(bed, slow), 1) << ReadFileToString(bed.dir.Path() / "first.log");

    // The archive in flight is not there at all, and whatever got its stamped name is whole (the
    // files finished before it may still wait in their batch: they are fetched again).
    EXPECT_FALSE(fs::exists(updateDir / p.Stamped("tkgame.assetpak")));
    for (auto& [path, matches] : StampedFiles(bed.DataDir())) EXPECT_TRUE(matches) << path;

    bed.server.ClearFaults();
    bed.server.ClearRequests();
    const pid_t second = SpawnLauncher(bed, bed.dir.Path() / "second.log");
    ASSERT_GT(second, 0);
    const int exitCode = WaitExit(second);
    const std::string log = ReadFileToString(bed.dir.Path() / "second.log");
    ASSERT_EQ(exitCode, 0) << log;
    EXPECT_NE(log.find("2等待启动。。。"), std::string::npos) << log;

    for (auto& [name, digest] : p.entries) EXPECT_LE(RequestsTo(bed, p.CdnPath(name)), 1) << name;
    EXPECT_EQ(RequestsTo(bed, slow), 1);
    for (auto& [name, digest] : p.entries) EXPECT_TRUE(fs::exists(updateDir / p.Stamped(name))) << name;
    for (auto& [path, matches] : StampedFiles(bed.DataDir())) EXPECT_TRUE(matches) << path;
    // No temporary file of an interrupted write is left beside the stored ones.
    std::vector<std::string> strays;
    for (auto& entry : fs::recursive_directory_iterator(updateDir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() &&
            (name.find(".tmp") != std::string::npos || name.find(".tkstage") != std::string::npos))
            strays.push_back(name);
    }
    EXPECT_TRUE(strays.empty()) << ::testing::PrintToString(strays);
}

TEST(LoadDllUpdateKill, FilesAcceptedBeforeALongDownloadSurviveAKillDuringIt) {
    LauncherBed bed;
    const auto p = SampleContent::Publish(bed);
    const auto updateDir = SampleContent::UpdateDir(bed, p);
    // The game archive, third in the manifest, takes many seconds; the two before it are accepted.
    const std::string slow = TrickleGameArchive(bed, p, 400, std::chrono::milliseconds(50));
    const std::vector<std::string> before{"aot.assetpak", "tkframework.assetpak"};

    const pid_t first = SpawnLauncher(bed, bed.dir.Path() / "first.log");
    ASSERT_GT(first, 0);
    // Their batch becomes durable while the long download goes on, not after it.
    auto committed = [&] {
        for (auto& name : before) {
            if (!fs::exists(updateDir / p.Stamped(name))) return false;
        }
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!committed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(kill(first, SIGKILL), 0);
    EXPECT_EQ(WaitExit(first), 128 + SIGKILL);
    ASSERT_TRUE(committed()) << ReadFileToString(bed.dir.Path() / "first.log");
    EXPECT_FALSE(fs::exists(updateDir / p.Stamped("tkgame.assetpak")));
    for (auto& [path, matches] : StampedFiles(bed.DataDir())) EXPECT_TRUE(matches) << path;

    bed.server.ClearFaults();
    bed.server.ClearRequests();
    const pid_t second = SpawnLauncher(bed, bed.dir.Path() / "second.log");
    ASSERT_GT(second, 0);
    const int exitCode = WaitExit(second);
    ASSERT_EQ(exitCode, 0) << ReadFileToString(bed.dir.Path() / "second.log");
    // What was accepted before the kill is not fetched again.
    for (auto& name : before) EXPECT_EQ(RequestsTo(bed, p.CdnPath(name)), 0) << name;
    EXPECT_EQ(RequestsTo(bed, slow), 1);
    for (auto& [path, matches] : StampedFiles(bed.DataDir())) EXPECT_TRUE(matches) << path;
}
