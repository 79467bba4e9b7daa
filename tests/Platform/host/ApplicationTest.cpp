#include "Platform/host/Application.h"

#include <gtest/gtest.h>

#include "Platform/core/Services.h"
#include "support/TempDir.h"

using namespace Platform;
using TestSupport::TempDir;

TEST(ApplicationTest, PathsAndResourcesComeFromThePackage) {
    TempDir dir;
    dir.Write("pkg/res/GameVersion.json", R"({"BaseVersion":"3"})");
    auto pkgPath = (dir.Path() / "pkg").string();
    Application app((dir.Path() / "data").string(), AppPackage::Open(pkgPath));
    EXPECT_EQ(app.PersistentDataPath(), (dir.Path() / "data").string());
    EXPECT_EQ(app.PackagePath(), pkgPath);
    EXPECT_EQ(app.PackagedFilesPath(), pkgPath + "/assets");
    EXPECT_EQ(app.TextResource("GameVersion"), R"({"BaseVersion":"3"})");
    EXPECT_FALSE(app.TextResource("serverinfo"));
    EXPECT_FALSE(app.IsInAuthoringTool());

    Application bare("/data", nullptr);
    EXPECT_EQ(bare.PackagePath(), "");
    EXPECT_EQ(bare.PackagedFilesPath(), "");
    EXPECT_FALSE(bare.TextResource("GameVersion"));
}

TEST(ApplicationTest, ScreenNeverSleepAndCurrent) {
    Application app("/data", nullptr);
    app.SetScreenSize(1080, 2400);
    EXPECT_EQ(app.ScreenWidth(), 1080);
    EXPECT_EQ(app.ScreenHeight(), 2400);
    EXPECT_THROW(app.SetScreenSize(0, 10), std::invalid_argument);
    EXPECT_EQ(app.ScreenWidth(), 1080);
    EXPECT_FALSE(app.NeverSleep());
    app.SetNeverSleep(true);
    EXPECT_TRUE(app.NeverSleep());

    auto* before = Application::CurrentOrNull();
    {
        const Platform::ScopedCurrent<Application> none(nullptr);
        EXPECT_THROW(Application::Current(), std::logic_error);
        const Platform::ScopedCurrent<Application> use(&app);
        EXPECT_EQ(&Application::Current(), &app);
    }
    EXPECT_EQ(Application::CurrentOrNull(), before);
}
