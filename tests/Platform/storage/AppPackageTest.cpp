#include "Platform/storage/AppPackage.h"

#include <gtest/gtest.h>

#include "support/Command.h"
#include "support/TempDir.h"

using namespace Platform;
using TestSupport::RunCommand;
using TestSupport::ShellQuote;
using TestSupport::TempDir;

namespace {
// Lays out a package folder; with zipIt, packs it with the standard zip tool.
std::string MakePackage(const TempDir& dir, bool zipIt) {
    dir.Write("pkg/assets/updatever.txt", "ABC123");
    dir.Write("pkg/assets/xhotfix/base_1.assetpak", "archive");
    dir.Write("pkg/res/GameVersion.json", R"({"BaseVersion":"2"})");
    dir.Write("pkg/res/serverinfo.txt", "{}");
    if (!zipIt) return (dir.Path() / "pkg").string();
    auto zip = RunCommand(
        "cd " + ShellQuote((dir.Path() / "pkg").string()) + " && zip -qr ../app.zip assets res", true);
    EXPECT_EQ(zip.status, 0) << zip.output;
    return (dir.Path() / "app.zip").string();
}
}  // namespace

class AppPackageTest : public ::testing::TestWithParam<bool> {};

TEST_P(AppPackageTest, ReadsEntriesAndResourcesByName) {
    TempDir dir;
    auto path = MakePackage(dir, GetParam());
    auto pkg = AppPackage::Open(path);
    ASSERT_TRUE(pkg);
    EXPECT_EQ(pkg->IsZip(), GetParam());
    auto digest = pkg->ReadEntry("assets/updatever.txt");
    ASSERT_TRUE(digest);
    EXPECT_EQ(std::string(digest->begin(), digest->end()), "ABC123");
    EXPECT_TRUE(pkg->HasEntry("assets/xhotfix/base_1.assetpak"));
    EXPECT_FALSE(pkg->ReadEntry("assets/missing.txt"));
    EXPECT_FALSE(pkg->ReadEntry("../pkg/assets/updatever.txt"));
    EXPECT_EQ(pkg->TextResource("GameVersion").value_or(""), R"({"BaseVersion":"2"})");
    EXPECT_EQ(pkg->TextResource("serverinfo").value_or(""), "{}");
    EXPECT_FALSE(pkg->TextResource("Console"));
    if (GetParam()) {
        EXPECT_EQ(pkg->AssetsLocation(), "jar:file://" + path + "!/assets");
    } else {
        EXPECT_EQ(pkg->AssetsLocation(), path + "/assets");
    }
}

INSTANTIATE_TEST_SUITE_P(ZipAndDirectory, AppPackageTest, ::testing::Values(false, true));

TEST(AppPackage, RefusesWhatIsNoPackage) {
    TempDir dir;
    auto notZip = dir.Write("plain.txt", "not a zip");
    EXPECT_FALSE(AppPackage::Open(notZip.string()));
    EXPECT_FALSE(AppPackage::Open((dir.Path() / "missing").string()));
}
