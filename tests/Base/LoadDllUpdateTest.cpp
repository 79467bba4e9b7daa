// The code update against the sample game as the content tool publishes it: a real server, a
// directory package, the update directory on disk, the launcher running in its start scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Platform/Crypto.h"
#include "Platform/Scene.h"
#include "support/LaunchChecks.h"
#include "support/LauncherBed.h"
#include "support/LoadDllTestAccess.h"
#include "support/SampleContent.h"

using namespace TestSupport;
using Access = LoadDllTestAccess;
namespace fs = std::filesystem;

namespace {

const char* const kArchives[] = {"aot.assetpak", "tkgame.assetpak", "tkframework.assetpak",
                                 "xhotfix/base.assetpak"};

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The update directory as the launcher writes its paths: UpdatePath ends in "/", "/" is added.
std::string LocalPath(const LauncherBed& bed, const SamplePublication& p, const std::string& name) {
    return bed.DataDir().string() + "/" + p.resver + "//" + p.Stamped(name);
}

void ExpectEveryStampedFileMatches(const fs::path& dir) {
    for (auto& [path, matches] : StampedFiles(dir)) EXPECT_TRUE(matches) << path;
}

}  // namespace

TEST(LoadDllUpdate, FirstStartDownloadsEveryListedFileAndHandsOver) {
    LauncherBed bed;
    const auto p = SampleContent::Publish(bed);
    bed.Start();
    ASSERT_TRUE(HandsOver(bed)) << ::testing::PrintToString(bed.log.Messages());

    // The manifest is downloaded (stored copy) and then read; every listed file is fetched once.
    EXPECT_EQ(CountRequests(bed, p.cdnUrlPath + p.ManifestName()), 2);
    ASSERT_EQ(p.entries.size(), 5u);
    const auto updateDir = SampleContent::UpdateDir(bed, p);
    for (auto& [name, digest] : p.entries) {
        EXPECT_EQ(CountRequests(bed, p.CdnPath(name)), 1) << name;
        EXPECT_EQ(Platform::Md5Hex(Slurp(updateDir / p.Stamped(name))), digest) << name;
        EXPECT_TRUE(bed.log.Contains("DownloadFile " + p.Stamped(name) + " ok!")) << name;
    }
    EXPECT_EQ(Slurp(updateDir / p.ManifestName()), SampleContent::ReadManifest(p));
    // The background archive is kept under its plain name too, for the next start's background.
    EXPECT_EQ(Slurp(updateDir / "xhotfix/updateres.assetpak"),
              Slurp(updateDir / p.Stamped("xhotfix/updateres.assetpak")));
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
    EXPECT_THROW(LoadDll::GetAssetData("xhotfix/base.assetpak"), std::exception);
    EXPECT_THROW(LoadDll::GetEncryptAssetData("tkgame.assetpak"), std::exception);

    // In order: the modules (first pass, then second), the root object, the wait, the take-over.
    const int complete = LineIndex(bed, "DLL Load Complete ");
    const int begin = LineIndex(bed, "GameLauncher Begin ");
    const int wait1 = LineIndex(bed, "1等待启动。。。");
    const int wait2 = LineIndex(bed, "2等待启动。。。");
    EXPECT_GE(complete, 0);
    EXPECT_LT(complete, begin);
    EXPECT_LT(begin, wait1);
    EXPECT_LT(wait1, wait2);
    EXPECT_EQ(LinesStartingWith(bed, "load dll "),
              (std::vector<std::string>{"load dll Yframework.so", "load dll gamemain.so",
                                        "load dll frameworktools.so", "load dll extras.so"}));
    EXPECT_TRUE(bed.log.Messages(Platform::LogType::Error).empty())
        << ::testing::PrintToString(bed.log.Messages(Platform::LogType::Error));
}
