// The list-based updater's resource lists and version check, the package unpacker and the web
// variant of the archive fetch, on a real launcher against a real server and real folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ExternFunc/TKBaseData.h"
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

// path -> "md5|size" for every entry, in the map's order.
std::vector<std::string> Entries(const LoadDll::ResMap& map) {
    std::vector<std::string> out;
    // A missing md5 prints as "?". Since the map's order is kept, comparing the result also checks
    // the order of the entries.
    for (auto& [path, info] : map)
        out.push_back(path + "=" + info->md5.value_or("?") + "|" + std::to_string(info->size));
    return out;
}

TEST(LoadDllResourceList, LinesParseAsTheRuleSays) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> entries;
        // Compared as a whole list, so an empty one demands that the case logs no warning at all.
        std::vector<std::string> warnings;
    };
    // An invalid line costs only itself: the b line after it is still read. For the lines a, b, a
    // the third replaces the value of a, but a keeps its place before b. The size is a signed
    // number, so ' -7 ' gives -7 and '+8' gives 8, while spaces in the path and md5 are kept as
    // they are.
    const std::vector<Case> cases{
        {"LF", "{'a','m1','12'}\n{'d/b','m2','3'}\n", {"a=m1|12", "d/b=m2|3"}, {}},
        {"CRLF", "{'a','m1','12'}\r\n{'d/b','m2','3'}\r\n", {"a=m1|12", "d/b=m2|3"}, {}},
        {"UnquotedLastFieldLosesACharacter", "{'a','m1',12}\n", {"a=m1|1"}, {}},
        {"LaterLineOfAPathWinsAtTheFirstPlace",
         "{'a','m1','1'}\n{'b','m2','2'}\n{'a','m3','3'}",
         {"a=m3|3", "b=m2|2"},
         {}},
        {"FourFieldsTakeTheFirstThree", "{'a','m1','5','x'}\n", {"a=m1|5"}, {}},
        {"TwoFieldsAreInvalid", "{'a','m1'}\n{'b','m2','2'}\n", {"b=m2|2"}, {"invalid line: {'a','m1'}"}},
        {"ANonNumberIsInvalid",
         "{'a','m1','x'}\n{'b','m2','2'}\n",
         {"b=m2|2"},
         {"invalid line: {'a','m1','x'}"}},
        {"TwoCharactersAreInvalid", "ab\n{'b','m2','2'}\n", {"b=m2|2"}, {"invalid line: ab"}},
        {"ShortLinesAreSkippedSilently", "\r\n\n{'b','m2','2'}\nx", {"b=m2|2"}, {}},
        {"SignAndWhiteSpaceAroundTheSize", "{'a','m1',' -7 '}\n{'b','m2','+8'}\n", {"a=m1|-7", "b=m2|8"}, {}},
        {"SpacesBelongToTheFields", "{' a','m1 ','1'}\n", {" a=m1 |1"}, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture and the map are new for each case, so no warning or entry carries over from
        // the one before.
        Platform::LogCapture log;
        LoadDll::ResMap map;
        Access::LoadResourceMap(c.text, map);
        EXPECT_EQ(Entries(map), c.entries);
        EXPECT_EQ(log.Messages(LogType::Warning), c.warnings);
    }
    Platform::LogCapture log;
    LoadDll::ResMap map;
    Access::LoadResourceMap(std::string(), map);
    Access::LoadResourceMap(std::nullopt, map);
    // Empty text and no text at all are treated alike: one message each, two in total, and nothing
    // added to the map.
    EXPECT_EQ(log.Count("Can't load file_list"), 2);
    EXPECT_TRUE(map.Empty());
}

// A launcher whose own launch stops before any request, the update directory at <data>/upd/.
class LoadDllLists : public ::testing::Test {
protected:
    void SetUp() override {
        // The launcher has to run before its folders are redirected, and the log is cleared last
        // so that the tests count only messages they cause themselves.
        bed.Start();
        // The path and the server address are set without naming a launcher, so they are not tied
        // to this one; each test sets them again.
        Access::SetUpdatePath(UpdateDir());
        Access::SetUpdateServer(bed.ServerUrl("/cdn/"));
        fs::create_directories(Upd(""));
        bed.log.Clear();
    }
    // Joining with "upd" leaves no slash at the end of the path, so it is added by hand.
    std::string UpdateDir() const { return (bed.DataDir() / "upd").string() + "/"; }
    fs::path Upd(const std::string& relative) const { return bed.DataDir() / "upd" / relative; }
    // Starts the work and then runs frames until done() holds. The assertion leaves only this
    // helper: after a timeout the test is marked as failed, but the caller continues with its next
    // line.
    void RunRoutine(const std::function<void()>& start, const std::function<bool()>& done) {
        start();
        ASSERT_TRUE(bed.RunUntil(done));
        // Two more frames give late effects, such as a second callback, the chance to show up.
        bed.harness.Step(2);
    }
    LauncherBed bed;
};

TEST_F(LoadDllLists, TheTempListIsRepairedOnlyWhenTorn) {
    struct Case {
        const char* name;
        std::string stored;
        std::string kept;
        std::vector<std::string> entries;
    };
    // A torn list is cut back to the end of its last whole line: of the three stored lines two
    // remain, with the line end of the second. Without a single complete entry the file becomes
    // empty. A last line that closes its brace but has no line end counts as complete and stays as
    // it is.
    const std::vector<Case> cases{
        {"TornLastLine",
         "{'a','m1','1'}\n{'b','m2','1'}\n{'c','m",
         "{'a','m1','1'}\n{'b','m2','1'}\n",
         {"a=m1|1", "b=m2|1"}},
        {"Complete", "{'a','m1','1'}\n", "{'a','m1','1'}\n", {"a=m1|1"}},
        {"NoBrace", "{'a','m1", "", {}},
        {"EndsWithABrace", "{'a','m1','1'}", "{'a','m1','1'}", {"a=m1|1"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one launcher, so the entries of the case before have to go first.
        Access::TempRes(*bed.launcher).Clear();
        bed.dir.Write("data/upd/tempdllfiles.txt", c.stored);
        Access::LoadTempResourceMap(*bed.launcher);
        // The file is checked besides the map because the repair must reach the disk, not just the
        // entries in memory.
        EXPECT_EQ(ReadFileToString(Upd("tempdllfiles.txt")), c.kept);
        EXPECT_EQ(Entries(Access::TempRes(*bed.launcher)), c.entries);
    }
    // No temp list: nothing happens.
    fs::remove(Upd("tempdllfiles.txt"));
    Access::LoadTempResourceMap(*bed.launcher);
    // Loading must not create the list as a side effect.
    EXPECT_FALSE(fs::exists(Upd("tempdllfiles.txt")));
}

TEST_F(LoadDllLists, TheServerListSkipsInvalidLinesSilentlyAndKeepsAByteOrderMark) {
    // Of the three lines the first survives under a key altered by the mark, the second has only
    // two fields and is dropped, and c is read normally, which makes two entries.
    bed.dir.Write("data/upd/dllfiles.txt", "\xEF\xBB\xBF{'a','m1','1'}\n{'b','m2'}\n{'c','m3','3'}\n");
    Access::LoadServerResourceMap(*bed.launcher);
    // The mark stays in the first line, which then loses it as its "first character".
    EXPECT_EQ(Entries(Access::GameRes(*bed.launcher)).size(), 2u);
    EXPECT_TRUE(Access::GameRes(*bed.launcher).Contains("c"));
    // This is where the server list differs from LoadResourceMap, which logs "invalid line" for
    // the same kind of line.
    EXPECT_TRUE(bed.log.Messages(LogType::Warning).empty());
    bed.dir.Write("data/upd/dllfiles.txt", "");
    Access::LoadServerResourceMap(*bed.launcher);
    EXPECT_EQ(bed.log.Count("LoadServerResourceMap Can't load file_list"), 1);
}

TEST_F(LoadDllLists, TheLocalListComesFromTheUpdateDirectoryElseThePackage) {
    bool done = false;
    // Used three times, so done is reset on each call. It turns true as soon as the start call
    // returns; the real wait is for the engine's file and network work to end.
    auto load = [&] {
        done = false;
        RunRoutine(
            [&] {
                Access::StartLoadLocalResourceMap(*bed.launcher);
                done = true;
            },
            [&] { return done && !bed.harness.engine.IoBusy(); });
    };
    // Neither: the request's error, and the map stays as it was.
    load();
    EXPECT_TRUE(bed.log.Contains("获取配置信息失败!"));
    EXPECT_TRUE(Access::LocalRes(*bed.launcher).Empty());
    // The package's list.
    bed.WritePackageFile("assets/dllfiles.txt", "{'p','m0','1'}\n");
    bed.log.Clear();
    load();
    // The end of the I/O comes before its result is handled, so a few more frames run before the
    // map is checked.
    bed.harness.Step(3);
    EXPECT_TRUE(bed.log.Contains("1 file(s) exist in game."));
    EXPECT_EQ(Entries(Access::LocalRes(*bed.launcher)), std::vector<std::string>{"p=m0|1"});
    // An empty stored list wins over the package's, with its warning, and adds nothing.
    bed.dir.Write("data/upd/updatedllfiles.txt", "");
    bed.log.Clear();
    load();
    EXPECT_EQ(bed.log.Count("Can't load file_list"), 1);
    // The one entry is p from the load before: loading adds to the map and does not empty it
    // first.
    EXPECT_EQ(Access::LocalRes(*bed.launcher).Size(), 1u);
}

TEST_F(LoadDllLists, TheVersionCheckComparesFirstLines) {
    struct Case {
        const char* name;
        // An absent value means that the file is not there, which is a different case from a file
        // with empty content.
        std::optional<std::string> server;  // none: 404
        std::optional<std::string> local;   // none: no ver.txt
        std::optional<std::string> package;
        bool changed;
        LoadDll::String oldVer;
        LoadDll::String newVer;
    };
    // Only the first line counts, without its line end and without a leading byte order mark:
    // "v7\r\nmore" and a marked "v7\n" are both v7. Letter case and trailing spaces do count. With
    // no local version from either place the result is a change from nothing to v8. If the server
    // gives no version, no change is reported although v7 is stored.
    const std::vector<Case> cases{
        {"EqualWithDifferentLineEnds", "v7\r\nmore", "\xEF\xBB\xBFv7\n", std::nullopt, false, "v7", "v7"},
        {"CrAlone", "v7\rmore", "v7\r", std::nullopt, false, "v7", "v7"},
        {"LetterCase", "V7\n", "v7\n", std::nullopt, true, "v7", "V7"},
        {"TrailingSpace", "v7 \n", "v7\n", std::nullopt, true, "v7", "v7 "},
        {"SeededFromThePackage", "v8\n", std::nullopt, "v8\nsecond line", false, "v8", "v8"},
        {"NoLocalNoPackage", "v8\n", std::nullopt, std::nullopt, true, std::nullopt, "v8"},
        {"ServerUnreachable", std::nullopt, "v7\n", std::nullopt, false, std::nullopt, std::nullopt},
        {"ServerWithoutFirstLine", "\xEF\xBB\xBF", "v7\n", std::nullopt, false, "v7", std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one server and one folder. The 404 of an earlier case must be lifted
        // before this one sets its own, and the version files must go, or an old ver.txt would
        // stand in for the absent one.
        bed.server.ClearFaults();
        fs::remove(Upd("ver.txt"));
        fs::remove(Upd("updatever.txt"));
        fs::remove(bed.PackageDir() / "assets" / "updatever.txt");
        if (c.server) {
            bed.WriteServerFile("cdn/updatever.txt", *c.server);
        } else {
            // The file served for an earlier case is still in the server folder; the status covers
            // it.
            bed.server.SetStatus("/cdn/updatever.txt", 404);
        }
        if (c.local) bed.dir.Write("data/upd/ver.txt", *c.local);
        if (c.package) bed.WritePackageFile("assets/updatever.txt", *c.package);
        int reports = 0;
        bool changed = false;
        LoadDll::String oldVer;
        LoadDll::String newVer;
        RunRoutine(
            [&] {
                Access::StartCheckPackage(*bed.launcher, bed.ServerUrl("/cdn/"),
                                          [&](bool ch, const LoadDll::String& o, const LoadDll::String& n) {
                                              ++reports;
                                              changed = ch;
                                              oldVer = o;
                                              newVer = n;
                                          });
            },
            [&] { return reports > 0; });
        // Counted after the extra frames of RunRoutine, so a repeated callback would be noticed.
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(oldVer, c.oldVer);
        EXPECT_EQ(newVer, c.newVer);
        if (c.package) {
            // The package file is copied whole: ver.txt also holds "second line", although only v8
            // takes part in the comparison.
            EXPECT_EQ(ReadFileToString(Upd("ver.txt")), *c.package);
        }
    }
}

TEST_F(LoadDllLists, TheUnpackerCopiesWhatTheUpdateDirectoryLacks) {
    // gone.bin is listed but never written to the package, and ../outside.bin points above the
    // update directory. plain.bin stands after both, so its copy shows that neither stops the run.
    bed.WritePackageFile("assets/dllfiles.txt", ResList({{"present.bin", "packaged"},
                                                         {"xhotfix/base.assetpak", "base"},
                                                         {"gone.bin", "x"},
                                                         {"../outside.bin", "x"},
                                                         {"plain.bin", "plain"}}));
    bed.WritePackageFile("assets/present.bin", "packaged");
    bed.WritePackageFile("assets/xhotfix/base.assetpak", "base");
    bed.WritePackageFile("assets/plain.bin", "plain");
    // Differs from the packaged bytes on purpose: existence alone decides, and a stored file is
    // not overwritten even if its content does not match the list.
    bed.dir.Write("data/upd/present.bin", "stored, other bytes");
    bool started = false;
    RunRoutine(
        [&] {
            Access::StartUnPackFiles(*bed.launcher);
            started = true;
        },
        [&] { return started && fs::exists(Upd("plain.bin")); });
    // The wait ends once plain.bin exists, which may be before the work is over.
    bed.harness.Step(5);
    EXPECT_TRUE(bed.log.Contains("补充更新目录没有的文件"));
    EXPECT_EQ(ReadFileToString(Upd("present.bin")), "stored, other bytes");
    EXPECT_EQ(ReadFileToString(Upd("xhotfix/base.assetpak")), "base");
    EXPECT_EQ(ReadFileToString(Upd("plain.bin")), "plain");
    EXPECT_FALSE(fs::exists(Upd("gone.bin")));
    // Seen from data/upd/, the refused name would land in the data folder itself, so that is the
    // place to look.
    EXPECT_FALSE(fs::exists(bed.DataDir() / "outside.bin"));
    EXPECT_TRUE(bed.log.Contains("refused file name outside the update directory: ../outside.bin"));
}

// The web variant: the version text names the manifest, the manifest names three archives.
class LoadDllWeb : public LoadDllLists {
protected:
    void SetUp() override {
        // Must come first: it starts the launcher and sets the folder and server that the web
        // variant uses.
        LoadDllLists::SetUp();
        auto config = std::make_shared<TKBase::ServerConfig>();
        config->date = "2026010100000000";
        TKBase::TKBaseData::mServerConfig = config;
        // The stale names are markers. A successful run must replace them and a failed one must
        // leave them, so the tests can tell the two apart.
        LoadDll::HotfixList = {"stale.assetpak"};
        LoadDll::AOTMetaAssemblyNames() = {"stale.dll"};
    }
    // True only if the callback came exactly once. A failed fetch is recognised by its log line,
    // since the callback does not come then; waiting for the engine to be idle as well makes sure
    // nothing is still on its way. A timeout also ends as false, with zero calls.
    bool Run() {
        int calls = 0;
        Access::StartDownloadWebGL(*bed.launcher, [&] { ++calls; });
        bed.RunUntil([&] {
            return calls > 0 || (bed.log.Contains(" is not exists") && !bed.harness.engine.IoBusy());
        });
        bed.harness.Step(3);
        return calls == 1;
    }
};

TEST_F(LoadDllWeb, TheVersionTextBeforeTheFirstCommaNamesTheManifest) {
    // Both texts lead to the manifest dllfiles.txt_D1: what follows the first comma is ignored,
    // and the comma itself may be missing.
    for (std::string version : {"D1,extra,more", "D1"}) {
        SCOPED_TRACE(version);
        bed.server.ClearRequests();
        Access::Archives();
        bed.WriteServerFile("cdn/updatever.version", version);
        // Each line pairs a name with a suffix, and the server file is called name_suffix:
        // {aot.assetpak,A1} is fetched as aot.assetpak_A1.
        bed.WriteServerFile("cdn/dllfiles.txt_D1",
                            "{aot.assetpak,A1}\n{xhotfix/base.assetpak,B1}\n{tkgame.assetpak,G1}\n"
                            "{tkframework.assetpak,F1}\n");
        bed.WriteServerFile("cdn/aot.assetpak_A1", "aot bytes");
        bed.WriteServerFile("cdn/xhotfix/base.assetpak_B1", "base bytes");
        ASSERT_TRUE(Run());
        // The whole list is compared, so order and number count. The tkgame and tkframework
        // archives stand in the manifest but must not be requested.
        EXPECT_EQ(RequestPaths(bed, "/cdn/"),
                  (std::vector<std::string>{"/cdn/updatever.version", "/cdn/dllfiles.txt_D1",
                                            "/cdn/aot.assetpak_A1", "/cdn/xhotfix/base.assetpak_B1"}));
        const auto query = bed.server.Requests().front().query;
        // The version request carries the current date and time as its query, with the space
        // encoded as %20. Only the form is matched, since the value changes with every run.
        EXPECT_TRUE(std::regex_match(query, std::regex(R"(\d\d/\d\d/\d{4}%20\d\d:\d\d:\d\d)"))) << query;
        EXPECT_TRUE(bed.log.Contains("No Base AB :hotfix.assetpak"));
        // The list holds the bare file name, while the archive itself is stored under its path
        // with the folder, xhotfix/base.assetpak.
        EXPECT_EQ(LoadDll::HotfixList, std::vector<std::string>{"base.assetpak"});
        EXPECT_TRUE(LoadDll::AOTMetaAssemblyNames().empty());
        EXPECT_EQ(Access::ArchiveCount(), 2u);
        const auto& base = *Access::Archives().at("xhotfix/base.assetpak");
        EXPECT_EQ(std::string(base.begin(), base.end()), "base bytes");
        // The web variant keeps the archives in memory, so nothing may appear in the update
        // directory.
        EXPECT_TRUE(fs::is_empty(Upd("")));
    }
}

TEST_F(LoadDllWeb, AnUnreadableVersionOrManifestChangesNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> version;  // none: not served
        std::string line;
    };
    const std::string cdn = bed.ServerUrl("/cdn/");
    // The loop keeps the temporary vector alive until it ends, so the reference c stays valid. In
    // the last case the version text is not trimmed: the line break of "D9\n" becomes part of the
    // requested name and of the message.
    for (auto& c :
         std::vector<Case>{{"NoVersion", std::nullopt, cdn + "updatever.version is not exists"},
                           {"NoManifest", "D9,x", cdn + " dllfiles.txt_D9 is not exists"},
                           {"LineBreakGoesIntoTheName", "D9\n", cdn + " dllfiles.txt_D9\n is not exists"}}) {
        SCOPED_TRACE(c.name);
        // Needed for more than the count below: Run() stops waiting at the first " is not exists"
        // in the log, so a line left from the case before could end it too early.
        bed.log.Clear();
        // Removing a file that is not there is no error, so this also works in the first case.
        fs::remove(bed.ServerRoot() / "cdn" / "updatever.version");
        if (c.version) bed.WriteServerFile("cdn/updatever.version", *c.version);
        EXPECT_FALSE(Run());
        EXPECT_EQ(Lines(bed, LogType::Error, c.line), 1) << ::testing::PrintToString(bed.log.Messages());
        // The old names are still there, so the lists are reset only once the manifest has been
        // read.
        EXPECT_EQ(LoadDll::HotfixList, std::vector<std::string>{"stale.assetpak"});
        EXPECT_EQ(LoadDll::AOTMetaAssemblyNames(), std::vector<std::string>{"stale.dll"});
        EXPECT_EQ(Access::ArchiveCount(), 0u);
    }
}

}  // namespace
