// The host program killed while it downloads, then started again: what it stored survives, and
// nothing under a digest-stamped name ever fails its digest. The launcher runs as a real child
// process against the test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Platform/crypto/Crypto.h"
#include "support/Bytes.h"
#include "support/LauncherBed.h"
#include "support/LauncherSteps.h"
#include "support/SampleContent.h"
#include "support/Spawn.h"

using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

// The launcher program with its standard error in logFile, in the test's environment with `env`
// ("NAME=value") added; returns its process id.
pid_t SpawnLauncher(const LauncherBed& bed, const fs::path& logFile,
                    const std::vector<std::string>& env = {}) {
    return SpawnWithLog({std::string(TK_BINARY_DIR) + "/bin/launcher", "--package", bed.PackageDir().string(),
                         "--data", bed.DataDir().string(), "--max-seconds", "30", "--exit-on-handover"},
                        logFile, env);
}

// The game archive served in `pieces` pieces, `pause` apart; returns its CDN path.
std::string TrickleGameArchive(LauncherBed& bed, const SamplePublication& p, std::uintmax_t pieces,
                               std::chrono::milliseconds pause) {
    std::string slow = p.CdnPath("tkgame.assetpak");
    bed.server.SetTrickle(slow, fs::file_size(p.CdnFile("tkgame.assetpak")) / pieces + 1, pause);
    return slow;
}

// The environment that runs the launcher under the rename preload library: each rename is written
// to renameLog, and the process is killed right after rename number killAfter (0: never).
std::vector<std::string> UnderRenameKill(const fs::path& renameLog, int killAfter) {
    // The sanitizer runtime asks to come first among the libraries; the preload library does.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + TK_RENAME_KILL, "TK_RENAME_LOG=" + renameLog.string(),
            "TK_KILL_AFTER_RENAME=" + std::to_string(killAfter),
            "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"};
}

// The renames written to the log, "from -> to", in their order.
std::vector<std::string> Renames(const fs::path& renameLog) {
    std::vector<std::string> renames;
    if (!fs::exists(renameLog)) return renames;
    std::istringstream lines(ReadFileToString(renameLog));
    for (std::string line; std::getline(lines, line);) renames.push_back(line.substr(line.find(' ') + 1));
    return renames;
}

std::vector<std::string> Strays(const fs::path& updateDir) {
    std::vector<std::string> strays;
    for (auto& entry : fs::recursive_directory_iterator(updateDir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() &&
            (name.find(".tmp") != std::string::npos || name.find(".tkstage") != std::string::npos))
            strays.push_back(name);
    }
    return strays;
}

// The data folder as it was before the start under test, put back before each kill.
void PutBack(const fs::path& saved, const fs::path& dataDir) {
    fs::remove_all(dataDir);
    fs::copy(saved, dataDir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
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
    EXPECT_TRUE(Strays(updateDir).empty()) << ::testing::PrintToString(Strays(updateDir));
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

// The launcher killed right after each rename of its start in turn, then started again. The start
// under test is a first start into an empty data folder, or an update over a complete older
// version whose plain copy of the start background changes with it.
struct KillAtRenameCase {
    const char* name;
    bool overOlderVersion;
    friend void PrintTo(const KillAtRenameCase& c, std::ostream* os) { *os << c.name; }
};

class LoadDllUpdateKillAtRename : public ::testing::TestWithParam<KillAtRenameCase> {};

TEST_P(LoadDllUpdateKillAtRename, EveryKillPointHealsOnTheNextStart) {
    LauncherBed bed;
    const std::string background = "xhotfix/updateres.assetpak";
    auto p = SampleContent::Publish(bed);
    std::vector<std::string> backgroundDigests{p.Digest(background)};
    if (GetParam().overOlderVersion) {
        ASSERT_EQ(WaitExit(SpawnLauncher(bed, bed.dir.Path() / "older.log")), 0)
            << ReadFileToString(bed.dir.Path() / "older.log");
        SampleOptions newer{.extras = "extras_v2", .layOutPackage = false};
        newer.archives[background] = {
            {"object", {"templates/Bg"}}, {"texture", {"textures/bg.png"}}, {"text", {"notes/v2.txt"}}};
        newer.files["notes/v2.txt"] = "the newer background archive";
        p = SampleContent::Publish(bed, newer);
        backgroundDigests.push_back(p.Digest(background));
        ASSERT_NE(backgroundDigests.front(), backgroundDigests.back());
    }
    const auto updateDir = SampleContent::UpdateDir(bed, p);
    const fs::path saved = bed.dir.Path() / "saved-data";
    fs::copy(bed.DataDir(), saved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    // A start that is not killed names every rename point, the commit of the background's plain
    // copy and its stamped file among them.
    const fs::path countLog = bed.dir.Path() / "renames-count.log";
    ASSERT_EQ(WaitExit(SpawnLauncher(bed, bed.dir.Path() / "count.log", UnderRenameKill(countLog, 0))), 0)
        << ReadFileToString(bed.dir.Path() / "count.log");
    const auto renames = Renames(countLog);
    auto renamedTo = [&](const fs::path& target) {
        return std::any_of(renames.begin(), renames.end(), [&](const std::string& r) {
            return fs::path(r.substr(r.find(" -> ") + 4)).lexically_normal() == target.lexically_normal();
        });
    };
    ASSERT_TRUE(renamedTo(updateDir / background)) << ::testing::PrintToString(renames);
    ASSERT_TRUE(renamedTo(updateDir / p.Stamped(background))) << ::testing::PrintToString(renames);

    for (int killAfter = 1; killAfter <= static_cast<int>(renames.size()); ++killAfter) {
        PutBack(saved, bed.DataDir());
        const fs::path renameLog = bed.dir.Path() / ("renames-" + std::to_string(killAfter) + ".log");
        const fs::path killedLog = bed.dir.Path() / ("killed-" + std::to_string(killAfter) + ".log");
        const int killedExit = WaitExit(SpawnLauncher(bed, killedLog, UnderRenameKill(renameLog, killAfter)));
        const auto done = Renames(renameLog);
        SCOPED_TRACE(
            "killed after rename " + std::to_string(killAfter) + ": " +
            (done.size() < static_cast<std::size_t>(killAfter) ? std::string("none") : done[killAfter - 1]));
        ASSERT_EQ(killedExit, 128 + SIGKILL) << ReadFileToString(killedLog);
        // A rename on another thread may slip in before the kill lands.
        ASSERT_GE(done.size(), static_cast<std::size_t>(killAfter));
        for (auto& [path, matches] : StampedFiles(bed.DataDir())) EXPECT_TRUE(matches) << path;
        // The plain copy is never a part of a file: absent or one whole version.
        if (fs::exists(updateDir / background)) {
            const std::string digest = Platform::Md5Hex(ReadFileToString(updateDir / background));
            EXPECT_TRUE(std::any_of(backgroundDigests.begin(), backgroundDigests.end(),
                                    [&](const std::string& d) { return Platform::HexEquals(d, digest); }))
                << digest;
        }

        const fs::path restartLog = bed.dir.Path() / ("restart-" + std::to_string(killAfter) + ".log");
        const int restartExit = WaitExit(SpawnLauncher(bed, restartLog));
        const std::string log = ReadFileToString(restartLog);
        ASSERT_EQ(restartExit, 0) << log;
        EXPECT_NE(log.find("2等待启动。。。"), std::string::npos) << log;
        for (auto& [name, digest] : p.entries) EXPECT_TRUE(fs::exists(updateDir / p.Stamped(name))) << name;
        for (auto& [path, matches] : StampedFiles(bed.DataDir())) EXPECT_TRUE(matches) << path;
        ASSERT_TRUE(fs::exists(updateDir / background));
        EXPECT_TRUE(Platform::HexEquals(Platform::Md5Hex(ReadFileToString(updateDir / background)),
                                        backgroundDigests.back()));
        EXPECT_TRUE(Strays(updateDir).empty()) << ::testing::PrintToString(Strays(updateDir));
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, LoadDllUpdateKillAtRename,
                         ::testing::Values(KillAtRenameCase{"FirstStart", false},
                                           KillAtRenameCase{"UpdateOverAnOlderVersion", true}),
                         [](const auto& info) { return std::string(info.param.name); });
