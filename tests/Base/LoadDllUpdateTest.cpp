// The code update against the sample game as the content tool publishes it: a real server, a
// directory package, the update directory on disk, the launcher running in its start scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "Platform/crypto/Crypto.h"
#include "Platform/scene/Scene.h"
#include "support/Bytes.h"
#include "support/LauncherBed.h"
#include "support/LauncherSteps.h"
#include "support/LoadDllTestAccess.h"
#include "support/SampleContent.h"

using namespace TestSupport;
using Access = LoadDllTestAccess;
namespace fs = std::filesystem;

namespace {

// The archives whose "dll ab load" lines the tests look for. The fifth published file,
// "xhotfix/updateres.assetpak", is not among them; its plain copy serves the start background and
// is checked on its own.
const char* const kArchives[] = {"aot.assetpak", "tkgame.assetpak", "tkframework.assetpak",
                                 "xhotfix/base.assetpak"};

// The update directory as the launcher writes its paths: UpdatePath ends in "/", "/" is added.
std::string LocalPath(const LauncherBed& bed, const SamplePublication& p, const std::string& name) {
    // This builds text to compare with log lines, so the double slash has to stay. With data
    // folder "/d" and resver "7", "aot.assetpak" becomes "/d/7//aot_<digest>.assetpak". File
    // access in the tests goes through SampleContent::UpdateDir instead.
    return bed.DataDir().string() + "/" + p.resver + "//" + p.Stamped(name);
}

// Each mismatch is reported with its path and the loop goes on. A folder without stamped files
// passes, so this says nothing about files that are absent; callers check presence separately
// where it matters.
void ExpectEveryStampedFileMatches(const fs::path& dir) {
    for (auto& [path, matches] : StampedFiles(dir)) EXPECT_TRUE(matches) << path;
}

}  // namespace

// The default publication lays out a package of an older build, so its code digest differs from
// the server's and the launcher has to download. The test follows that path to the end: requests,
// stored bytes, load lines, scene, and the order of the last log lines.
TEST(LoadDllUpdate, FirstStartDownloadsEveryListedFileAndHandsOver) {
    LauncherBed bed;
    const auto p = SampleContent::Publish(bed);
    bed.Start();
    ASSERT_TRUE(HandsOver(bed)) << ::testing::PrintToString(bed.log.Messages());

    // The manifest is downloaded (stored copy) and then read; every listed file is fetched once.
    EXPECT_EQ(RequestsTo(bed, p.cdnUrlPath + p.ManifestName()), 2);
    ASSERT_EQ(p.entries.size(), 5u);
    const auto updateDir = SampleContent::UpdateDir(bed, p);
    for (auto& [name, digest] : p.entries) {
        EXPECT_EQ(RequestsTo(bed, p.CdnPath(name)), 1) << name;
        // The digest is computed again from the bytes on disk, so a correct file name over wrong
        // content would fail here.
        EXPECT_EQ(Platform::Md5Hex(ReadFileToString(updateDir / p.Stamped(name))), digest) << name;
        EXPECT_TRUE(bed.log.Contains("DownloadFile " + p.Stamped(name) + " ok!")) << name;
    }
    EXPECT_EQ(ReadFileToString(updateDir / p.ManifestName()), SampleContent::ReadManifest(p));
    // The background archive is kept under its plain name too, for the next start's background.
    EXPECT_EQ(ReadFileToString(updateDir / "xhotfix/updateres.assetpak"),
              ReadFileToString(updateDir / p.Stamped("xhotfix/updateres.assetpak")));
    ExpectEveryStampedFileMatches(updateDir);

    EXPECT_TRUE(bed.log.Contains("md5 same oldMD5:" + p.codemd5 + "|||newMD5OLDER-BUILD"));
    // Five lines without a final line end: five pieces.
    EXPECT_TRUE(bed.log.Contains("Download dllfiles " + p.ManifestName() + " OK :count = 5"));
    for (const char* asset : kArchives) {
        EXPECT_TRUE(bed.log.Contains("dll ab load: file://" + LocalPath(bed, p, asset))) << asset;
    }

    // The hand-over.
    auto& scene = bed.harness.engine.GetScene();
    EXPECT_NE(bed.preferences->GetInt("GameLauncher"), 0);
    EXPECT_NE(scene.Find("Game"), nullptr);
    EXPECT_EQ(scene.Find("GameRoot"), nullptr);
    EXPECT_TRUE(Reported(bed, "code_update_complete"));
    EXPECT_EQ(Access::Background(), nullptr);
    EXPECT_EQ(scene.Find("StartView/RawImage"), nullptr);
    EXPECT_EQ(Access::Progress(*bed.launcher), 100);
    EXPECT_EQ(bed.launcher->UpdateTip, nullptr);
    EXPECT_EQ(Access::ArchiveCount(), 0u);
    // After the hand-over the archives are released: the count is zero, and asking for one by name
    // throws instead of returning empty data.
    EXPECT_THROW(LoadDll::GetAssetData("xhotfix/base.assetpak"), std::exception);
    EXPECT_THROW(LoadDll::GetEncryptAssetData("tkgame.assetpak"), std::exception);

    // In order: the modules (first pass, then second), the root object, the wait, the take-over.
    const int complete = LineIndex(bed, "DLL Load Complete ");
    const int begin = LineIndex(bed, "GameLauncher Begin ");
    const int wait1 = LineIndex(bed, "1等待启动。。。");
    const int wait2 = LineIndex(bed, "2等待启动。。。");
    // Only the first index needs a check against zero. The strictly rising chain below then proves
    // that the other three lines exist too.
    EXPECT_GE(complete, 0);
    EXPECT_LT(complete, begin);
    EXPECT_LT(begin, wait1);
    EXPECT_LT(wait1, wait2);
    // The whole list is compared, which fixes the number of modules as well as their order. The
    // last name follows the publication's extras option; the republish test expects "extras_v2.so"
    // in its place.
    EXPECT_EQ(LinesStartingWith(bed, "load dll "),
              (std::vector<std::string>{"load dll Yframework.so", "load dll gamemain.so",
                                        "load dll frameworktools.so", "load dll extras.so"}));
    EXPECT_TRUE(bed.log.Messages(Platform::LogType::Error).empty())
        << ::testing::PrintToString(bed.log.Messages(Platform::LogType::Error));
}

// With olderPackage off, the package and the server carry the same code digest, so the package's
// own files are used and the CDN is not asked for anything.
TEST(LoadDllUpdate, EqualDigestsTakeManifestAndArchivesFromThePackage) {
    LauncherBed bed;
    const auto p = SampleContent::Publish(bed, {.olderPackage = false});
    bed.Start();
    ASSERT_TRUE(HandsOver(bed)) << ::testing::PrintToString(bed.log.Messages());
    EXPECT_TRUE(bed.log.Contains("md5 same"));
    // "md5 same" is also the start of the line logged when the digests differ ("md5 same
    // oldMD5:..."), so the positive check alone cannot tell the two paths apart. This negative one
    // does.
    EXPECT_FALSE(bed.log.Contains("md5 same oldMD5:"));
    EXPECT_TRUE(RequestPaths(bed, "/cdn/").empty()) << ::testing::PrintToString(RequestPaths(bed, "/cdn/"));
    const std::string assets = bed.PackageDir().string() + "/assets";
    for (const char* asset : kArchives) {
        EXPECT_TRUE(bed.log.Contains("dll ab load: file://" + assets + "/" + p.Stamped(asset))) << asset;
    }
    EXPECT_TRUE(StampedFiles(bed.DataDir()).empty());

    // A stored manifest makes the launcher read the CDN's copy, and still nothing is downloaded.
    const auto updateDir = SampleContent::UpdateDir(bed, p);
    fs::create_directories(updateDir);
    // The package's manifest is put where a download would have stored it. Its presence alone
    // changes the next start, which now makes exactly one CDN request, for the manifest.
    fs::copy_file(bed.PackageDir() / "assets" / p.ManifestName(), updateDir / p.ManifestName());
    bed.server.ClearRequests();
    bed.Restart();
    ASSERT_TRUE(HandsOver(bed)) << ::testing::PrintToString(bed.log.Messages());
    EXPECT_EQ(RequestPaths(bed, "/cdn/"), std::vector<std::string>{p.cdnUrlPath + p.ManifestName()});
    EXPECT_TRUE(bed.log.Contains("dll ab load: file://" + assets + "/" + p.Stamped("tkgame.assetpak")));
    // The first start did log this text, so its absence also shows that Restart leaves no earlier
    // lines in the log.
    EXPECT_FALSE(bed.log.Contains("md5 same"));
}

TEST(LoadDllUpdate, RestartDownloadsNothingAndShowsTheStoredBackground) {
    LauncherBed bed;
    const auto p = SampleContent::Publish(bed);
    bed.Start();
    ASSERT_TRUE(HandsOver(bed));
    // The first start's requests are dropped here so that the lists below hold the second start's
    // traffic only.
    bed.server.ClearRequests();

    bed.Restart();
    ASSERT_TRUE(HandsOver(bed)) << ::testing::PrintToString(bed.log.Messages());
    // Only the manifest is read again; the same manifest sweeps nothing.
    EXPECT_EQ(RequestPaths(bed, "/cdn/"), std::vector<std::string>{p.cdnUrlPath + p.ManifestName()});
    // This line shows that the stored manifest was taken up for the sweep. Without it, the absence
    // of delete lines could also mean that no sweep took place.
    EXPECT_TRUE(bed.log.Contains(" olldlls "));
    EXPECT_FALSE(bed.log.Contains("删除旧文件 "));
    EXPECT_FALSE(bed.log.Contains("DownloadFile "));
    // The texture comes from the background archive that the first start kept under its plain
    // name.
    EXPECT_TRUE(bed.log.Contains("change Texture OK!(Bg)"));
    for (const char* asset : kArchives) {
        EXPECT_TRUE(bed.log.Contains("dll ab load: file://" + LocalPath(bed, p, asset))) << asset;
    }
    ExpectEveryStampedFileMatches(bed.DataDir());
}

TEST(LoadDllUpdate, RepublishSweepsTheFilesOnlyTheOldManifestListed) {
    LauncherBed bed;
    const auto first = SampleContent::Publish(bed);
    bed.Start();
    ASSERT_TRUE(HandsOver(bed));
    const auto updateDir = SampleContent::UpdateDir(bed, first);
    const auto keptAot = ReadFileToString(updateDir / first.Stamped("aot.assetpak"));
    // A name in the stored manifest that leads out of the update directory is never deleted.
    {
        // The added line gives the stamped name "../victim_0a1b.txt". Seen from the update
        // directory data/<resver>/, that is data/victim_0a1b.txt, the file written next, so a
        // sweep that followed the name would delete it.
        std::ofstream old(updateDir / first.ManifestName(), std::ios::app | std::ios::binary);
        old << "\n{../victim.txt,0a1b}";
    }
    bed.dir.Write("data/victim_0a1b.txt", "keep me");

    // Only the server side is published again; the package stays as the first publication laid it
    // out. The changed extras module gives the game archive a new digest and thereby a new stamped
    // name.
    const auto second = SampleContent::Publish(bed, {.extras = "extras_v2", .layOutPackage = false});
    // These are preconditions. With equal digests the old and new stamped names would be the same,
    // and the sweep would have nothing to remove.
    ASSERT_NE(first.codemd5, second.codemd5);
    ASSERT_NE(first.Digest("tkgame.assetpak"), second.Digest("tkgame.assetpak"));
    bed.server.ClearRequests();
    bed.Restart();
    ASSERT_TRUE(HandsOver(bed)) << ::testing::PrintToString(bed.log.Messages());

    ASSERT_TRUE(Access::OldServerConfig());
    EXPECT_EQ(Access::OldServerConfig()->codemd5.value_or(""), first.codemd5);
    EXPECT_TRUE(bed.log.Contains(" olldlls " + bed.DataDir().string() + "/" + first.resver + "//" +
                                 first.ManifestName()));
    EXPECT_TRUE(bed.log.Contains("删除旧文件 " + LocalPath(bed, first, "tkgame.assetpak")));
    // Exactly one deletion: the old game archive. Files listed in both manifests under the same
    // digest stay, and the refused name is not counted as deleted.
    EXPECT_EQ(bed.log.Count("删除旧文件 "), 1);
    EXPECT_FALSE(fs::exists(updateDir / first.Stamped("tkgame.assetpak")));
    EXPECT_TRUE(fs::exists(updateDir / second.Stamped("tkgame.assetpak")));
    EXPECT_TRUE(bed.log.Contains("refused file name outside the update directory: ../victim_0a1b.txt"));
    EXPECT_EQ(bed.dir.Read("data/victim_0a1b.txt"), "keep me");
    // Only the changed archive and the new manifest travel; the rest stays as stored.
    EXPECT_EQ(RequestsTo(bed, second.CdnPath("tkgame.assetpak")), 1);
    EXPECT_EQ(RequestsTo(bed, second.CdnPath("aot.assetpak")), 0);
    EXPECT_EQ(ReadFileToString(updateDir / second.Stamped("aot.assetpak")), keptAot);
    // The last module loaded is the new one, so the start ran from the new archive and not from
    // bytes left by the old one.
    EXPECT_EQ(LinesStartingWith(bed, "load dll ").back(), "load dll extras_v2.so");
    ExpectEveryStampedFileMatches(updateDir);
}

TEST(LoadDllUpdate, DownloadThatFailsItsDigestIsNotKept) {
    LauncherBed bed;
    const auto p = SampleContent::Publish(bed);
    // The server holds other bytes under the game archive's stamped name.
    fs::copy_file(p.CdnFile("tkframework.assetpak"), p.CdnFile("tkgame.assetpak"),
                  fs::copy_options::overwrite_existing);
    bed.Start();
    // The launch cannot hand over here, so the test waits for the exception that the game start
    // raises over the missing archive.
    ASSERT_TRUE(bed.RunUntil([&] { return !bed.log.Messages(Platform::LogType::Exception).empty(); }));

    const auto updateDir = SampleContent::UpdateDir(bed, p);
    const std::string stamped = p.Stamped("tkgame.assetpak");
    EXPECT_TRUE(bed.log.Contains("DownloadFile " + LocalPath(bed, p, "tkgame.assetpak") + " " + stamped +
                                 " Failed!"));
    EXPECT_FALSE(fs::exists(updateDir / stamped));
    for (auto& entry : fs::directory_iterator(updateDir)) {
        // The prefix check is wider than the stamped name on purpose of coverage: a partial or
        // temporary file of this archive beside the stored ones would be caught as well.
        EXPECT_FALSE(entry.path().filename().string().starts_with("tkgame")) << entry.path();
    }
    // The next entries follow.
    EXPECT_TRUE(bed.log.Contains("DownloadFile " + p.Stamped("xhotfix/base.assetpak") + " ok!"));
    ExpectEveryStampedFileMatches(updateDir);
    // The game start meets the missing archive: no module, no root object, no hand-over.
    EXPECT_FALSE(Access::HasArchive("tkgame.assetpak"));
    const auto exceptions = bed.log.Messages(Platform::LogType::Exception);
    EXPECT_NE(exceptions.front().find("tkgame.assetpak"), std::string::npos) << exceptions.front();
    EXPECT_TRUE(LinesStartingWith(bed, "load dll ").empty());
    EXPECT_EQ(bed.harness.engine.GetScene().Find("Game"), nullptr);
    EXPECT_FALSE(Reported(bed, "code_update_complete"));
    EXPECT_NE(Access::Background(), nullptr);
    // A few more frames give a late hand-over the chance to show itself before it is ruled out.
    bed.harness.Step(5);
    EXPECT_FALSE(bed.launcher->HandedOver());
}

TEST(LoadDllUpdate, FileTheServerLacksIsReportedAndTheRestGoesOn) {
    LauncherBed bed;
    const auto p = SampleContent::Publish(bed);
    // This is the stamped form of the manifest line added below: the digest goes between the stem
    // and the extension, so "missing.bin" becomes "missing_<digest>.bin".
    const std::string missing = "missing_0123456789abcdef0123456789abcdef.bin";
    SampleContent::WriteManifest(
        p, SampleContent::ReadManifest(p) + "\n{missing.bin,0123456789abcdef0123456789abcdef}");
    bed.Start();
    ASSERT_TRUE(HandsOver(bed)) << ::testing::PrintToString(bed.log.Messages());
    // The count is six: the five published entries and the added one. An entry is counted when the
    // manifest is read, whether or not its download succeeds later.
    EXPECT_TRUE(bed.log.Contains("Download dllfiles " + p.ManifestName() + " OK :count = 6"));
    EXPECT_TRUE(bed.log.Contains("网络异常请重试 Data = null " + bed.ServerUrl(p.cdnUrlPath + missing)));
    EXPECT_TRUE(bed.log.Contains("DownloadFile " + missing + " Failed!"));
    // One failed file leaves two lines, a short one with the stamped name and this one with the
    // full local path before it. The path again has the double slash.
    EXPECT_TRUE(bed.log.Contains("DownloadFile " + bed.DataDir().string() + "/" + p.resver + "//" + missing +
                                 " " + missing + " Failed!"));
    EXPECT_EQ(LoadDll::m_sLog.value_or(""), "网络异常请重试");
    EXPECT_FALSE(fs::exists(SampleContent::UpdateDir(bed, p) / missing));
}

// The first start ends with two archives stored and three failed; the second, with the server
// answering again, must fetch those three and nothing that is already stored.
TEST(LoadDllUpdate, ServerGoneHalfWayThenBackCompletesWithoutLoss) {
    LauncherBed bed;
    const auto p = SampleContent::Publish(bed);
    // The game archive is cut off half-way; after it the server answers nothing.
    bed.server.SetTruncate(p.CdnPath("tkgame.assetpak"), fs::file_size(p.CdnFile("tkgame.assetpak")) / 2);
    bed.server.SetReset(p.CdnPath("xhotfix/base.assetpak"));
    bed.server.SetReset(p.CdnPath("xhotfix/updateres.assetpak"));
    bed.Start();
    ASSERT_TRUE(bed.RunUntil([&] { return !bed.log.Messages(Platform::LogType::Exception).empty(); }))
        << ::testing::PrintToString(bed.log.Messages());

    const auto updateDir = SampleContent::UpdateDir(bed, p);
    std::set<std::string> stored;
    for (auto& entry : fs::recursive_directory_iterator(updateDir)) {
        if (entry.is_regular_file()) stored.insert(fs::relative(entry.path(), updateDir).string());
    }
    // The sets must be equal, so this rules out the cut archive and also any temporary file left
    // by a failed download, in subfolders too.
    EXPECT_EQ(stored, (std::set<std::string>{p.ManifestName(), p.Stamped("aot.assetpak"),
                                             p.Stamped("tkframework.assetpak")}));
    for (const char* name : {"tkgame.assetpak", "xhotfix/base.assetpak", "xhotfix/updateres.assetpak"}) {
        EXPECT_TRUE(
            bed.log.Contains("DownloadFile " + LocalPath(bed, p, name) + " " + p.Stamped(name) + " Failed!"));
    }
    EXPECT_EQ(bed.harness.engine.GetScene().Find("Game"), nullptr);
    const auto aot = ReadFileToString(updateDir / p.Stamped("aot.assetpak"));
    const auto framework = ReadFileToString(updateDir / p.Stamped("tkframework.assetpak"));

    bed.server.ClearFaults();
    bed.server.ClearRequests();
    bed.Restart();
    ASSERT_TRUE(HandsOver(bed)) << ::testing::PrintToString(bed.log.Messages());
    EXPECT_EQ(RequestsTo(bed, p.CdnPath("aot.assetpak")), 0);
    EXPECT_EQ(RequestsTo(bed, p.CdnPath("tkframework.assetpak")), 0);
    // Each file that failed is fetched once and whole on the second start; the digests below show
    // that nothing of the cut body was carried over.
    for (const char* name : {"tkgame.assetpak", "xhotfix/base.assetpak", "xhotfix/updateres.assetpak"}) {
        EXPECT_EQ(RequestsTo(bed, p.CdnPath(name)), 1) << name;
    }
    // Comparing with the bytes read before the restart shows that the stored files were left
    // alone, which the request counts by themselves do not.
    EXPECT_EQ(ReadFileToString(updateDir / p.Stamped("aot.assetpak")), aot);
    EXPECT_EQ(ReadFileToString(updateDir / p.Stamped("tkframework.assetpak")), framework);
    for (auto& [name, digest] : p.entries)
        EXPECT_EQ(Platform::Md5Hex(ReadFileToString(updateDir / p.Stamped(name))), digest);
    ExpectEveryStampedFileMatches(updateDir);
}

namespace {
// Changes the configuration that Publish wrote, so it has to run after Publish and before Start.
// The file is truncated so that a shorter text leaves no old tail, and the temporary stream closes
// at the end of its statement, which puts the full text on disk before the launcher asks for it.
void EditServerConfig(LauncherBed& bed, const std::function<void(nlohmann::json&)>& edit) {
    const fs::path path = bed.ServerRoot() / "version/10000000/android/serverinfo.txt";
    auto config = nlohmann::json::parse(ReadFileToString(path));
    edit(config);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << config.dump();
}
}  // namespace

TEST(LoadDllUpdate, DateOfTheWrongLengthStopsBeforeAnyArchiveFetch) {
    // The lengths are 15, 17, and 15 plus one two-byte UTF-8 character. The last is 16 characters
    // but 17 bytes, so a check that counted characters would see a different length from one that
    // counts bytes.
    for (const char* date : {"202601010000000", "20260101000000000", "202601010000000\xc3\xa9"}) {
        SCOPED_TRACE(date);
        LauncherBed bed;
        // With equal digests the manifest comes from the package, so an empty CDN request list is
        // the right expectation for the whole run.
        SampleContent::Publish(bed, {.olderPackage = false});
        EditServerConfig(bed, [&](nlohmann::json& c) { c["date"] = date; });
        bed.Start();
        ASSERT_TRUE(bed.RunUntil([&] { return !bed.log.Messages(Platform::LogType::Exception).empty(); }));
        EXPECT_NE(bed.log.Messages(Platform::LogType::Exception)
                      .front()
                      .find("AES Key or IV length must be 32 characters"),
                  std::string::npos);
        EXPECT_FALSE(bed.log.Contains("dll ab load: "));
        EXPECT_TRUE(RequestPaths(bed, "/cdn/").empty());
        // The exception comes before the first archive is taken in: no load line, no archive held,
        // and the step stays where it was.
        EXPECT_EQ(Access::ArchiveCount(), 0u);
        EXPECT_EQ(Access::Step(*bed.launcher), 3);  // LoadAsb
        EXPECT_TRUE(LinesStartingWith(bed, "load dll ").empty());
        EXPECT_EQ(bed.harness.engine.GetScene().Find("Game"), nullptr);
    }
}

TEST(LoadDllUpdate, ManifestNamesOutsideTheUpdateDirectoryAreRefused) {
    LauncherBed bed;
    const auto p = SampleContent::Publish(bed);
    // What a joined URL would reach: the CDN's parent folder serves it.
    const std::string bytes = "outside";
    const std::string digest = Platform::Md5Hex(bytes);
    bed.dir.Write("www" + p.cdnUrlPath + "../outside_" + digest + ".txt", bytes);
    // Five ways out of a folder or a valid name: a leading "..", an absolute path, backslashes as
    // separators, a climb that starts inside a subfolder, and an embedded NUL. The last needs the
    // explicit length of 8, since a plain literal would end at the NUL and give just "nul".
    const std::string unsafe[] = {"../outside.txt", "/tmp/abs.txt", R"(sub\..\..\x.txt)", "sub/../../x.txt",
                                  std::string("nul\0.txt", 8)};
    std::string manifest = SampleContent::ReadManifest(p);
    // Each name gets the true digest of the bytes placed outside, so a download of them would pass
    // the digest check. Only the refusal of the name can keep them out.
    for (auto& name : unsafe) manifest += "\n{" + name + "," + digest + "}";
    SampleContent::WriteManifest(p, manifest);
    bed.Start();
    ASSERT_TRUE(HandsOver(bed)) << ::testing::PrintToString(bed.log.Messages());

    EXPECT_TRUE(
        bed.log.Contains("refused file name outside the update directory: ../outside_" + digest + ".txt"));
    EXPECT_EQ(bed.log.Count("refused file name outside the update directory: "), 5);
    // A NUL or other control character in a refused name is shown escaped, not written raw.
    EXPECT_TRUE(
        bed.log.Contains("refused file name outside the update directory: nul\\x00_" + digest + ".txt"));
    // All requests are examined, not just those below the CDN path, because a resolved ".." could
    // lead anywhere on the server. "x_" is how the stamped form of "x.txt" begins.
    for (auto& path : RequestPaths(bed)) {
        EXPECT_EQ(path.find("outside"), std::string::npos) << path;
        EXPECT_EQ(path.find("x_"), std::string::npos) << path;
    }
    // The data folder holds the update directory, the kept configuration and the preferences only.
    std::set<std::string> top;
    for (auto& entry : fs::directory_iterator(bed.DataDir())) top.insert(entry.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string>{p.resver, "10000000", "preferences.json"}));
    EXPECT_FALSE(fs::exists("/tmp/abs_" + digest + ".txt"));
    // Ten is the five published entries plus the five refused ones: a refused name still counts as
    // an entry when the manifest is read, and the start goes on with the others.
    EXPECT_TRUE(bed.log.Contains("Download dllfiles " + p.ManifestName() + " OK :count = 10"));
}

TEST(LoadDllUpdate, CodeDigestsThatLeadOutsideAreRefused) {
    // The current configuration's digest names the manifest: the launch ends, nothing is fetched.
    {
        LauncherBed bed;
        SampleContent::Publish(bed);
        // The digest becomes part of the name "dllfiles_<codemd5>.txt". From data/<resver>/,
        // "dllfiles_x/../../../victim.txt" climbs out of the update directory and the data folder,
        // to the victim.txt whose absence is checked below.
        EditServerConfig(bed, [](nlohmann::json& c) { c["codemd5"] = "x/../../../victim"; });
        bed.Start();
        ASSERT_TRUE(bed.RunUntil([&] {
            return bed.log.Contains(
                "refused codemd5 \"x/../../../victim\": not one safe folder name; the launch cannot go on");
        }));
        bed.harness.Step(10);
        EXPECT_TRUE(RequestPaths(bed, "/cdn/").empty());
        EXPECT_EQ(bed.harness.engine.GetScene().Find("Game"), nullptr);
        EXPECT_FALSE(fs::exists(bed.dir.Path() / "victim.txt"));
    }
    // The previous configuration's digest names the old manifest: the sweep is skipped, the rest runs.
    {
        LauncherBed bed;
        SampleContent::Publish(bed);
        // The launcher takes the configuration kept in the base version's folder as the previous
        // one, so writing it by hand decides which old manifest the sweep would look for.
        bed.dir.Write("data/10000000/serverinfo.txt", R"({"codemd5":"../../../victim"})");
        bed.dir.Write("victim.txt", "keep me");
        bed.Start();
        ASSERT_TRUE(HandsOver(bed)) << ::testing::PrintToString(bed.log.Messages());
        EXPECT_TRUE(
            bed.log.Contains("refused file name outside the update directory: dllfiles_../../../victim.txt"));
        EXPECT_FALSE(bed.log.Contains(" olldlls "));
        EXPECT_EQ(bed.dir.Read("victim.txt"), "keep me");
    }
}

TEST(LoadDllUpdate, ArchivesTheManifestLacks) {
    LauncherBed bed;
    // The package is an earlier build; the server's manifest lists no "aot.assetpak".
    SampleContent::Publish(bed);
    // A null archive value leaves that archive out of the publication. The package from the line
    // above keeps its own copy, which is the one the launcher falls back to, under the plain name
    // without a digest.
    SampleContent::Publish(bed, {.archives = {{"aot.assetpak", nullptr}}, .layOutPackage = false});
    bed.Start();
    ASSERT_TRUE(HandsOver(bed)) << ::testing::PrintToString(bed.log.Messages());
    EXPECT_TRUE(
        bed.log.Contains("dll ab load: file://" + bed.PackageDir().string() + "/assets/aot.assetpak"));

    // No "tkgame.assetpak": no request for it, no entry, and the game start meets the gap.
    SampleContent::Publish(bed, {.archives = {{"tkgame.assetpak", nullptr}}, .layOutPackage = false});
    bed.Restart();
    ASSERT_TRUE(bed.RunUntil([&] { return !bed.log.Messages(Platform::LogType::Exception).empty(); }));
    EXPECT_TRUE(bed.log.Contains("No Base AB :tkgame.assetpak"));
    // Three of the usual four load lines remain. Unlike "aot.assetpak", the game archive has no
    // fallback to the package, so the gap is met only when the game start asks for it.
    EXPECT_EQ(LinesStartingWith(bed, "dll ab load: ").size(), 3u);
    EXPECT_FALSE(Access::HasArchive("tkgame.assetpak"));
    EXPECT_TRUE(LinesStartingWith(bed, "load dll ").empty());
}

TEST(LoadDllUpdate, NameListedTwiceIsFetchedOnceAtItsFirstPlaceUnderItsLastDigest) {
    LauncherBed bed;
    const auto p = SampleContent::Publish(bed);
    std::string manifest = SampleContent::ReadManifest(p);
    const std::string aotLine = "{aot.assetpak," + p.Digest("aot.assetpak") + "}";
    // The first line now carries a digest of zeros and the real line is added at the end. The
    // entry must keep its first place in the order but take the later digest.
    manifest.replace(manifest.find(aotLine), aotLine.size(),
                     "{aot.assetpak,00000000000000000000000000000000}");
    SampleContent::WriteManifest(p, manifest + "\n" + aotLine);
    bed.Start();
    ASSERT_TRUE(HandsOver(bed)) << ::testing::PrintToString(bed.log.Messages());
    const auto files = RequestPaths(bed, p.cdnUrlPath);
    // Six lines name five different files, so seven requests are expected and not eight. Index 2
    // is the first file after the two manifest requests, which is where "aot.assetpak" stood
    // originally.
    ASSERT_EQ(files.size(), 7u);  // the manifest twice, then five files
    EXPECT_EQ(files[2], p.CdnPath("aot.assetpak"));
    EXPECT_EQ(RequestsTo(bed, p.cdnUrlPath + "aot_00000000000000000000000000000000.assetpak"), 0);
}

TEST(LoadDllUpdate, ManifestWithCarriageReturnsNamesFilesTheServerLacks) {
    LauncherBed bed;
    const auto p = SampleContent::Publish(bed);
    std::string manifest = SampleContent::ReadManifest(p);
    // Inserting "\r" at the match pushes the "\n" to at + 1, so the search goes on from at + 2.
    // Starting at at + 1 would find the same line end again and never finish.
    for (auto at = manifest.find('\n'); at != std::string::npos; at = manifest.find('\n', at + 2))
        manifest.insert(at, "\r");
    SampleContent::WriteManifest(p, manifest);
    bed.Start();
    ASSERT_TRUE(bed.RunUntil([&] { return !bed.log.Messages(Platform::LogType::Exception).empty(); }));
    // Each line but the last keeps its "\r" and loses its "}" into the digest.
    const std::string wrongAot = "aot_" + p.Digest("aot.assetpak") + "}.assetpak";
    // The client sends "}" percent-encoded.
    EXPECT_EQ(RequestsTo(bed, p.cdnUrlPath + "aot_" + p.Digest("aot.assetpak") + "%7D.assetpak"), 1);
    EXPECT_TRUE(bed.log.Contains("DownloadFile " + wrongAot + " Failed!"));
    // The last line has no line end after it and gets no "\r", so its digest is read correctly.
    // This is the one file that is stored.
    EXPECT_EQ(RequestsTo(bed, p.CdnPath("xhotfix/updateres.assetpak")), 1);
    EXPECT_EQ(StampedFiles(bed.DataDir()).size(), 1u);
    EXPECT_FALSE(Access::HasArchive("aot.assetpak"));
    EXPECT_EQ(bed.harness.engine.GetScene().Find("Game"), nullptr);
}

// Values from the configuration that become folder or file names: anything but one safe name
// ends the launch with an error line, and nothing is fetched or written.
TEST(LoadDllUpdate, ConfigurationValuesThatAreNoSafeFolderNameEndTheLaunch) {
    // A climb to the parent, a nested path, the two dot names, and a name of 300 letters, which is
    // longer than the 255 bytes common Linux file systems allow for one name.
    for (const std::string& value :
         std::vector<std::string>{"../outside", "a/b", ".", "..", std::string(300, 'r')}) {
        // The trace is cut to 20 characters to keep the long value out of the output; shorter
        // values appear whole.
        SCOPED_TRACE(value.substr(0, 20));
        LauncherBed bed;
        SampleContent::Publish(bed);
        EditServerConfig(bed, [&](nlohmann::json& c) { c["resver"] = value; });
        bed.Start();
        ASSERT_TRUE(bed.RunUntil([&] { return bed.log.Contains("refused resver \"" + value + "\""); }));
        bed.harness.Step(10);
        EXPECT_TRUE(RequestPaths(bed, "/cdn/").empty());
        // "ServerConfig : " is the line that announces the chosen update server, so its absence
        // shows that the launch ended before any directory was chosen.
        EXPECT_FALSE(bed.log.Contains("ServerConfig : "));
        // These are the folders the first two values would have led to: "../outside" beside the
        // data folder, and "a" as the parent of "a/b".
        EXPECT_FALSE(fs::exists(bed.dir.Path() / "outside"));
        EXPECT_FALSE(fs::exists(bed.DataDir() / "a"));
    }
}

// A manifest whose body misses the server's digest (a cut body, an error page) is used for this
// start but never stored, so the next start asks again.
TEST(LoadDllUpdate, ManifestThatMissesItsDigestIsNotStored) {
    LauncherBed bed;
    auto p = SampleContent::Publish(bed);
    // The leading "/" is cut off because joining a filesystem path with an absolute one discards
    // the left side, which would point outside the server's root.
    const fs::path served = bed.ServerRoot() / (p.cdnUrlPath.substr(1) + p.ManifestName());
    std::ofstream(served, std::ios::binary | std::ios::app) << "<html>appended</html>\n";
    bed.Start();
    // Reaching this line shows that the mismatched manifest was still read and used for the start,
    // so its absence on disk below is not just the result of a launch that stopped early.
    ASSERT_TRUE(
        bed.RunUntil([&] { return bed.log.Contains("Download dllfiles " + p.ManifestName() + " OK"); }));
    EXPECT_TRUE(bed.log.Contains("manifest " + p.ManifestName() + " does not match codemd5 " + p.codemd5 +
                                 ": not stored, used for this start only"));
    EXPECT_FALSE(fs::exists(SampleContent::UpdateDir(bed, p) / p.ManifestName()));
}
