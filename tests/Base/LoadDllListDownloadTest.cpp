// The list-based download run on a real launcher in its start scene: a real server with scripted
// faults, real files in a temporary update directory, a directory package.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ExternFunc/TKBaseData.h"
#include "Platform/crypto/Crypto.h"
#include "Platform/ui/UiText.h"
#include "TkSettings.h"
#include "support/Bytes.h"
#include "support/LauncherBed.h"
#include "support/LauncherSteps.h"
#include "support/ListContent.h"
#include "support/LoadDllTestAccess.h"

using namespace TestSupport;
using Access = LoadDllTestAccess;
using Platform::LogType;
namespace fs = std::filesystem;

namespace {

const std::vector<ListedContent> kServerFiles{
    {"a.bin", "alpha, unchanged since the package"},
    {"b.bin", "bravo, new on the server"},
    {"dir/c.bin", "charlie in a folder"},
    {"tkgame.assetpak", "the game archive"},
    {"xhotfix/base.assetpak", "the base archive"},
};

// A launcher whose own launch stops before any request (no version record), the update directory
// at <data>/upd/ and the content-server folder at /cdn/. The package holds version "v1", a list
// naming a.bin as the server does and b.bin with an older digest, and a plain aot archive.
class ListRun : public ::testing::Test {
protected:
    void SetUp() override {
        bed.WritePackageFile("assets/updatever.txt", "v1\n");
        bed.WritePackageFile("assets/dllfiles.txt",
                             ResList({kServerFiles[0], {"b.bin", "bravo as the package had it"}}));
        bed.WritePackageFile("assets/aot.assetpak", "package aot");
        bed.Start();
        Access::SetUpdatePath(UpdateDir());
        Access::SetUpdateServer(bed.ServerUrl("/cdn/"));
        auto config = std::make_shared<TKBase::ServerConfig>();
        config->date = "2026010100000000";
        TKBase::TKBaseData::mServerConfig = config;
        bed.log.Clear();
    }

    std::string UpdateDir() const { return (bed.DataDir() / "upd").string() + "/"; }
    fs::path Upd(const std::string& relative) const { return bed.DataDir() / "upd" / relative; }
    std::string ReadUpd(const std::string& relative) const { return ReadFileToString(Upd(relative)); }
    void Publish(const std::string& version, const std::vector<ListedContent>& files,
                 const std::string& lineEnd = "\n") {
        PublishList(bed.dir, "www/cdn", version, files, lineEnd);
    }

    // Runs the download run to its end through either action.
    void Run() {
        completed = failed = false;
        Access::StartDownLoadAssets(
            *bed.launcher, [this] { completed = true; },
            [this] {
                failed = true;
                failedAt = bed.harness.clock.RealtimeSinceStartup();
            });
        ASSERT_TRUE(bed.RunUntil([&] { return completed || failed; }))
            << ::testing::PrintToString(bed.log.Messages());
        bed.harness.Step(2);
    }

    std::string DialogText() {
        const auto& dialog = Access::Dialog(*bed.launcher);
        if (!dialog) return "";
        auto* text = dialog->FindChild("Panel/Text");
        return text ? text->GetComponent<Platform::UiText>()->Text() : "";
    }

    LauncherBed bed;
    bool completed = false;
    bool failed = false;
    double failedAt = 0;
};

class ListRunLineEnds : public ListRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(ListRunLineEnds, FetchesWhatChangedCommitsAndFetchesTheArchives) {
    Publish("v2", kServerFiles, GetParam());
    Run();
    ASSERT_TRUE(completed);
    EXPECT_TRUE(Access::IsNetPass(*bed.launcher));
    EXPECT_EQ(Access::Step(*bed.launcher), 3);
    EXPECT_GE(Access::Progress(*bed.launcher), 95);

    // a.bin matches the package's list; every other entry is fetched once, with its digest.
    EXPECT_EQ(RequestsTo(bed, "/cdn/a.bin"), 0);
    for (auto& f : kServerFiles) {
        if (f.path == "a.bin") continue;
        EXPECT_EQ(RequestsTo(bed, "/cdn/" + f.path), 1) << f.path;
        EXPECT_EQ(ReadUpd(f.path), f.bytes) << f.path;
        EXPECT_FALSE(fs::exists(Upd(f.path + ".temp"))) << f.path;
        EXPECT_TRUE(bed.log.Contains("File " + f.path + " DownSize : " + std::to_string(f.bytes.size())));
    }
    for (auto& r : bed.server.Requests()) {
        if (r.path == "/cdn/b.bin") {
            EXPECT_EQ(r.query, "v=" + Platform::Md5Hex(kServerFiles[1].bytes));
        }
    }
    EXPECT_EQ(Lines(bed, LogType::Log, "downloadServer : " + bed.ServerUrl("/cdn/") + " Total:4"), 1);

    // The commit.
    EXPECT_EQ(ReadUpd("ver.txt"), "v2\n");
    EXPECT_EQ(ReadUpd("updatedllfiles.txt"), ResList(kServerFiles, GetParam()));
    EXPECT_FALSE(fs::exists(Upd("dllfiles.txt")));
    EXPECT_FALSE(fs::exists(Upd("tempdllfiles.txt")));
    EXPECT_EQ(Access::Queued(*bed.launcher), 0u);
    EXPECT_EQ(Access::Counters(*bed.launcher), std::make_pair(0, 0));
    EXPECT_TRUE(bed.log.Contains("Write Ver.txt: " + UpdateDir() + "ver.txt"));

    // The archives: the update directory's copies, the package's aot (the list does not name it).
    const std::string pkg = "file://" + (bed.PackageDir() / "assets").string();
    EXPECT_TRUE(bed.log.Contains("dll ab load: " + pkg + "/aot.assetpak"));
    EXPECT_TRUE(bed.log.Contains("dll ab load: file://" + UpdateDir() + "tkgame.assetpak"));
    EXPECT_TRUE(bed.log.Contains("dll ab load: " + pkg + "/tkframework.assetpak"));
    const auto& game = *Access::Archives().at("tkgame.assetpak");
    EXPECT_EQ(std::string(game.begin(), game.end()), "the game archive");
    EXPECT_TRUE(Access::HasArchive("aot.assetpak"));
    EXPECT_TRUE(Access::HasArchive("xhotfix/base.assetpak"));
    EXPECT_FALSE(Access::HasArchive("tkframework.assetpak"));
    EXPECT_TRUE(bed.log.Messages(LogType::Error).empty())
        << ::testing::PrintToString(bed.log.Messages(LogType::Error));

    // The next run finds nothing changed and reads no list.
    bed.server.ClearRequests();
    bed.log.Clear();
    Run();
    EXPECT_TRUE(completed);
    EXPECT_TRUE(bed.log.Contains("Update : Dll No Change !"));
    EXPECT_EQ(RequestPaths(bed, "/cdn/"), std::vector<std::string>{"/cdn/updatever.txt"});
}

INSTANTIATE_TEST_SUITE_P(LineEnds, ListRunLineEnds, ::testing::Values("\n", "\r\n"),
                         [](const auto& info) { return std::string(info.param[0] == '\r' ? "CRLF" : "LF"); });

TEST_F(ListRun, NoChangeOrNoServerVersionFetchesTheStoredArchives) {
    for (bool reachable : {true, false}) {
        SCOPED_TRACE(reachable);
        bed.log.Clear();
        bed.server.ClearRequests();
        Publish("v1", kServerFiles);
        if (!reachable) bed.server.SetStatus("/cdn/updatever.txt", 404);
        Run();
        ASSERT_TRUE(completed);
        EXPECT_TRUE(bed.log.Contains("Update : Dll No Change !"));
        EXPECT_EQ(RequestPaths(bed, "/cdn/"), std::vector<std::string>{"/cdn/updatever.txt"});
        EXPECT_EQ(bed.log.Contains("Error " + UpdateDir() + "updatever.txt"), !reachable);
        EXPECT_EQ(ReadUpd("ver.txt"), "v1\n");
        EXPECT_TRUE(bed.log.Contains("dll ab load: file://" + (bed.PackageDir() / "assets").string() +
                                     "/aot.assetpak"));
        bed.server.ClearFaults();
    }
}

TEST_F(ListRun, ATornTempListIsRepairedAndWhatItRecordsIsNotFetchedAgain) {
    Publish("v2", kServerFiles);
    // An earlier run fetched b.bin and dir/c.bin, recorded tkgame.assetpak under an older digest,
    // and was cut while writing the line of xhotfix/base.assetpak.
    const auto md5 = [](int i) { return Platform::Md5Hex(kServerFiles[i].bytes); };
    bed.dir.Write("data/upd/tempdllfiles.txt",
                  "{'b.bin','" + md5(1) + "','1'}\n{'dir/c.bin','" + md5(2) +
                      "','1'}\n{'tkgame.assetpak','0ld','1'}\n{'xhotfix/base.as");
    bed.dir.Write("data/upd/b.bin", kServerFiles[1].bytes);
    bed.dir.Write("data/upd/dir/c.bin", kServerFiles[2].bytes);
    Run();
    ASSERT_TRUE(completed);
    EXPECT_EQ(RequestsTo(bed, "/cdn/b.bin"), 0);
    EXPECT_EQ(RequestsTo(bed, "/cdn/dir/c.bin"), 0);
    EXPECT_EQ(RequestsTo(bed, "/cdn/tkgame.assetpak"), 1);
    EXPECT_EQ(RequestsTo(bed, "/cdn/xhotfix/base.assetpak"), 1);
    EXPECT_EQ(ReadUpd("xhotfix/base.assetpak"), kServerFiles[4].bytes);
    EXPECT_EQ(ReadUpd("ver.txt"), "v2\n");
    EXPECT_FALSE(fs::exists(Upd("tempdllfiles.txt")));
}

// One file that keeps failing: a bounded number of attempts, then the error path; the run never
// commits, the good copy stored before stays, and the next run (the fault gone) completes.
struct Fault {
    const char* name;
    std::function<void(TestHttpServer&, const std::string&)> set;
};

class ListRunFaults : public ListRun, public ::testing::WithParamInterface<Fault> {};

TEST_P(ListRunFaults, AFailingFileEndsOnTheErrorPathAndKeepsTheGoodCopy) {
    const std::vector<ListedContent> files{kServerFiles[0], kServerFiles[1], kServerFiles[2]};
    Publish("v2", files);
    // A completed earlier update stored a good b.bin with its list.
    bed.dir.Write("data/upd/b.bin", "bravo as stored before");
    bed.dir.Write("data/upd/updatedllfiles.txt",
                  ResList({kServerFiles[0], {"b.bin", "bravo as stored before"}}));
    bed.dir.Write("data/upd/ver.txt", "v1\n");
    GetParam().set(bed.server, "/cdn/b.bin");
    Run();
    ASSERT_TRUE(failed);
    EXPECT_FALSE(completed);

    // One handler per attempt (the client itself may repeat a request on a reset connection).
    EXPECT_EQ(bed.log.Count("Write " + UpdateDir() + "b.bin.temp to "), TkSettings::ListFileAttempts);
    EXPECT_GE(RequestsTo(bed, "/cdn/b.bin"), TkSettings::ListFileAttempts);
    EXPECT_EQ(RequestsTo(bed, "/cdn/dir/c.bin"), 0);
    EXPECT_TRUE(bed.log.Contains("File Download gave up after " +
                                 std::to_string(TkSettings::ListFileAttempts) +
                                 " attempts : " + bed.ServerUrl("/cdn/b.bin")));
    EXPECT_EQ(Lines(bed, LogType::Error, "下载异常 已下载0 等待数:1 总文件数:2"), 1)
        << ::testing::PrintToString(bed.log.Messages(LogType::Error));
    EXPECT_EQ(DialogText(), "Download Error\xEF\xBC\x9A(0/2), retry");
    EXPECT_EQ(Access::Step(*bed.launcher), 2);
    EXPECT_EQ(Access::ArchiveCount(), 0u);

    // Nothing committed; the good copy is intact.
    EXPECT_EQ(ReadUpd("b.bin"), "bravo as stored before");
    EXPECT_EQ(ReadUpd("ver.txt"), "v1\n");
    EXPECT_EQ(ReadUpd("updatedllfiles.txt"), ResList({kServerFiles[0], {"b.bin", "bravo as stored before"}}));
    EXPECT_EQ(ReadUpd("tempdllfiles.txt"), "");

    // The fault gone, a new run starts from an empty wait list and completes.
    bed.server.ClearFaults();
    bed.server.ClearRequests();
    Run();
    ASSERT_TRUE(completed);
    EXPECT_EQ(ReadUpd("b.bin"), kServerFiles[1].bytes);
    EXPECT_EQ(ReadUpd("ver.txt"), "v2\n");
    EXPECT_EQ(RequestsTo(bed, "/cdn/b.bin"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ListRunFaults,
    ::testing::Values(Fault{"NotFound", [](TestHttpServer& s, const std::string& p) { s.SetStatus(p, 404); }},
                      Fault{"DroppedMidBody",
                            [](TestHttpServer& s, const std::string& p) { s.SetTruncate(p, 5); }},
                      Fault{"Reset", [](TestHttpServer& s, const std::string& p) { s.SetReset(p); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListRun, AWrongDigestNeverReplacesTheStoredFile) {
    // The server serves other bytes than its list says, with the right length.
    std::vector<ListedContent> files{kServerFiles[0], {"b.bin", "bravo, as listed"}};
    Publish("v2", files);
    bed.dir.Write("www/cdn/b.bin", "bravo, not listed");
    bed.dir.Write("data/upd/b.bin", "bravo as stored before");
    Run();
    ASSERT_TRUE(failed);
    EXPECT_EQ(RequestsTo(bed, "/cdn/b.bin"), TkSettings::ListFileAttempts);
    EXPECT_EQ(ReadUpd("b.bin"), "bravo as stored before");
    EXPECT_FALSE(fs::exists(Upd("b.bin.temp")));
    EXPECT_TRUE(bed.log.Contains("File Download Failded : " + bed.ServerUrl("/cdn/b.bin")));
    EXPECT_EQ(DialogText(), "Download Error\xEF\xBC\x9A(0/1), retry");
}

TEST_F(ListRun, TheErrorPathWaitsOneSecondBeforeTheDialogAndTheAction) {
    Publish("v2", kServerFiles);
    bed.server.SetStatus("/cdn/b.bin", 404);
    bool failedHere = false;
    Access::StartDownLoadAssets(
        *bed.launcher, [] {}, [&] { failedHere = true; });
    ASSERT_TRUE(bed.RunUntil([&] { return bed.log.Contains("下载异常 已下载"); }));
    const double errorAt = bed.harness.clock.RealtimeSinceStartup();
    EXPECT_EQ(DialogsOnScreen(bed), 0);
    ASSERT_TRUE(bed.RunUntil([&] { return failedHere; }));
    EXPECT_GE(bed.harness.clock.RealtimeSinceStartup() - errorAt, 1.0 - 1e-6);
    EXPECT_EQ(DialogsOnScreen(bed), 1);
}

TEST_F(ListRun, APathThatLeavesTheUpdateDirectoryIsRefused) {
    for (const std::string& hostile :
         {std::string("../x.bin"), std::string("/etc/x.bin"), std::string("a/../../x.bin"),
          std::string(R"(a\..\..\x.bin)"), std::string("a\0b.bin", 7)}) {
        SCOPED_TRACE(hostile);
        bed.log.Clear();
        bed.server.ClearRequests();
        fs::remove_all(Upd(""));
        bed.dir.Write("www/cdn/updatever.txt", "v2\n");
        bed.dir.Write("www/cdn/dllfiles.txt",
                      ResLine(hostile, Platform::Md5Hex("x"), 1) + "\n" + ResList({kServerFiles[1]}));
        Run();
        ASSERT_TRUE(failed);
        EXPECT_TRUE(bed.log.Contains("refused file name outside the update directory: "));
        EXPECT_EQ(RequestPaths(bed, "/cdn/"),
                  (std::vector<std::string>{"/cdn/updatever.txt", "/cdn/dllfiles.txt"}));
        EXPECT_FALSE(fs::exists(bed.DataDir() / "x.bin"));
        EXPECT_FALSE(fs::exists(bed.dir.Path() / "x.bin"));
        EXPECT_FALSE(fs::exists(Upd("updatedllfiles.txt")));
        EXPECT_EQ(ReadUpd("ver.txt"), "v1\n");
    }
}

}  // namespace
