// The game start after the code update: the two passes over the code modules, modules that fail
// to load, the root object and the wait for the game to take over. Archives are published with
// the real content tool; the package holds the same build, so nothing is downloaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/scene/ComponentRegistry.h"
#include "Platform/scene/Scene.h"
#include "Platform/storage/Preferences.h"
#include "support/Bytes.h"
#include "support/LauncherBed.h"
#include "support/LauncherSteps.h"
#include "support/LoadDllTestAccess.h"
#include "support/SampleContent.h"

using namespace TestSupport;
using Access = LoadDllTestAccess;
namespace fs = std::filesystem;

namespace {

// A module's bytes with a tag after its end: the dynamic loader ignores it, but the loader takes
// the bytes for another module (its identity is their MD5), so the copy loads and inits anew.
// Modules stay loaded for the life of the process, so these tests never load the exact bytes
// that the loader's own tests expect to load first.
std::string Distinct(const fs::path& module, const std::string& tag) {
    return ReadFileToString(module) + "\ndistinct copy for the game-start tests: " + tag;
}

nlohmann::json Texts(const std::vector<std::string>& files) {
    return {{"text", files}};
}

bool GameStartEnded(const LauncherBed& bed) {
    return bed.launcher->HandedOver() || !bed.log.Messages(Platform::LogType::Exception).empty();
}

// Stores the hand-over signal as soon as it is made, before the launcher's wait begins.
class SignalsOnCreate : public Platform::Component {
public:
    std::string TypeName() const override { return "SignalsOnCreate"; }

protected:
    void OnCreated() override { Platform::Preferences::Current().SetInt("GameLauncher", 3); }
};

}  // namespace

TEST(LoadDllGameStart, ModulesLoadInTwoPassesByTheFirstLetterOfTheirNames) {
    LauncherBed bed;
    SampleOptions options{.olderPackage = false};
    // Eight distinct modules, so every load is a real one; the asset names decide the pass.
    options.copies = {{"order/Yb", SampleContent::Module("Yframework.so")},
                      {"order/a", SampleContent::Module("frameworktools.so")},
                      {"order/g1", SampleContent::Module("gamemain.so")},
                      {"order/Z", SampleContent::Module("extras.so")},
                      {"order/yg", SampleContent::Module("extras_v2.so")}};
    options.files = {{"order/gf", Distinct(SampleContent::Module("Yframework.so"), "gf")},
                     {"order/yc", Distinct(SampleContent::Module("frameworktools.so"), "yc")},
                     {"order/G2", Distinct(SampleContent::Module("extras.so"), "G2")}};
    options.archives = {{"tkframework.assetpak", Texts({"order/Yb", "order/a", "order/gf", "order/yc"})},
                        {"tkgame.assetpak", Texts({"order/g1", "order/Z", "order/yg", "order/G2"})}};
    SampleContent::Publish(bed, options);
    bed.Start();
    ASSERT_TRUE(HandsOver(bed)) << ::testing::PrintToString(bed.log.Messages());
    EXPECT_EQ(LinesStartingWith(bed, "load dll "),
              (std::vector<std::string>{"load dll Yb", "load dll yc", "load dll g1", "load dll G2",
                                        "load dll a", "load dll gf", "load dll Z", "load dll yg"}));
    EXPECT_FALSE(bed.log.Contains("DLL Load Error : "));
}

TEST(LoadDllGameStart, ModulesThatFailToLoad) {
    struct Case {
        const char* what;
        std::string archive;
        std::vector<std::string> texts;
        bool firstPass;
        const char* kind;
        std::vector<std::string> loads;
    };
    const std::vector<Case> cases{
        {"first pass, no ELF image",
         "tkframework.assetpak",
         {"modules/Yframework.so", "bad/ybad", "modules/frameworktools.so"},
         true,
         "BadImageError",
         {"Yframework.so", "ybad"}},
        {"second pass, no ELF image",
         "tkframework.assetpak",
         {"modules/Yframework.so", "bad/bad", "modules/frameworktools.so"},
         false,
         "BadImageError",
         {"Yframework.so", "gamemain.so", "bad", "frameworktools.so", "extras.so"}},
        {"second pass, init throws",
         "tkgame.assetpak",
         {"modules/gamemain.so", "bad/dthrows", "modules/extras.so"},
         false,
         "InitError",
         {"Yframework.so", "gamemain.so", "frameworktools.so", "dthrows", "extras.so"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        LauncherBed bed;
        SampleOptions options{.olderPackage = false};
        // The test module whose init throws, as a copy of its own.
        const auto throwing = fs::path(TK_TEST_MODULE_DIR) / "libtk_test_module_d.so";
        options.files = {{"bad/ybad", "not a module at all"},
                         {"bad/bad", "not a module at all"},
                         {"bad/dthrows", Distinct(throwing, "dthrows")}};
        options.archives = {{c.archive, Texts(c.texts)}};
        SampleContent::Publish(bed, options);
        bed.dir.Write("data/preferences.json", R"({"GameLauncher":7})");
        bed.Start();
        ASSERT_TRUE(bed.RunUntil([&] { return GameStartEnded(bed); }));
        std::vector<std::string> loads;
        for (auto& line : LinesStartingWith(bed, "load dll ")) loads.push_back(line.substr(9));
        EXPECT_EQ(loads, c.loads);
        auto& scene = bed.harness.engine.GetScene();
        if (c.firstPass) {
            // Unguarded: the game start ends at the module; nothing after it happens.
            const auto exceptions = bed.log.Messages(Platform::LogType::Exception);
            ASSERT_EQ(exceptions.size(), 1u);
            EXPECT_NE(exceptions[0].find("ybad"), std::string::npos) << exceptions[0];
            EXPECT_FALSE(bed.log.Contains("DLL Load Error : "));
            EXPECT_FALSE(Reported(bed, "code_update_complete"));
            EXPECT_EQ(scene.Find("Game"), nullptr);
            EXPECT_EQ(bed.preferences->GetInt("GameLauncher"), 7);
            EXPECT_NE(Access::Background(), nullptr);
            EXPECT_FALSE(bed.launcher->HandedOver());
        } else {
            // Guarded: one error line with the failure's kind, message and stack; the rest goes on.
            const auto errors = LinesStartingWith(bed, "DLL Load Error : ");
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_TRUE(errors[0].starts_with(std::string("DLL Load Error : ") + c.kind + ": ")) << errors[0];
            EXPECT_NE(errors[0].find('\n'), std::string::npos) << "no stack trace: " << errors[0];
            EXPECT_TRUE(bed.log.Messages(Platform::LogType::Exception).empty());
            EXPECT_EQ(Access::Progress(*bed.launcher), 100);
            EXPECT_TRUE(Reported(bed, "code_update_complete"));
            EXPECT_NE(scene.Find("Game"), nullptr);
            EXPECT_TRUE(bed.launcher->HandedOver());
        }
    }
}

TEST(LoadDllGameStart, BaseArchiveWithoutTheRootTemplate) {
    for (bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "no Game.mould in the base archive" : "no base archive in the manifest");
        LauncherBed bed;
        SampleOptions options{.olderPackage = false};
        options.archives = {
            {"xhotfix/base.assetpak", listed ? nlohmann::json{{"object", {"templates/Bg"}}} : nullptr}};
        SampleContent::Publish(bed, options);
        bed.dir.Write("data/preferences.json", R"({"GameLauncher":7})");
        bed.Start();
        ASSERT_TRUE(bed.RunUntil([&] { return GameStartEnded(bed); }));
        EXPECT_FALSE(bed.launcher->HandedOver());
        // The modules are loaded and the milestone reported before the base archive is read.
        EXPECT_EQ(LinesStartingWith(bed, "load dll ").size(), 4u);
        EXPECT_TRUE(Reported(bed, "code_update_complete"));
        EXPECT_EQ(Access::Progress(*bed.launcher), 100);
        EXPECT_EQ(bed.harness.engine.GetScene().Find("Game"), nullptr);
        EXPECT_EQ(bed.log.Contains("No Base AB :xhotfix/base.assetpak"), !listed);
        EXPECT_EQ(bed.log.Contains("DLL Load Complete "), listed);
        EXPECT_EQ(bed.preferences->GetInt("GameLauncher"), listed ? 0 : 7);
        EXPECT_FALSE(bed.log.Contains("1等待启动。。。"));
    }
}

TEST(LoadDllGameStart, WaitsFrameByFrameUntilTheGameTakesOver) {
    LauncherBed bed;
    SampleOptions options{.olderPackage = false};
    // A root template whose game never signals; its own name is not the object's.
    options.files = {{"templates/Game.mould", R"({"name": "Quiet", "components": []})"}};
    SampleContent::Publish(bed, options);
    // A signal left from an earlier run does not count: the game start stores 0 first.
    bed.dir.Write("data/preferences.json", R"({"GameLauncher":5})");
    bed.Start();
    ASSERT_TRUE(bed.RunUntil([&] { return bed.log.Contains("1等待启动。。。"); }));
    auto& scene = bed.harness.engine.GetScene();
    EXPECT_NE(scene.Find("Game"), nullptr);
    EXPECT_EQ(scene.Find("Quiet"), nullptr);
    EXPECT_EQ(bed.preferences->GetInt("GameLauncher"), 0);
    EXPECT_EQ(Access::ArchiveCount(), 0u);
    bed.harness.Step(30);
    EXPECT_FALSE(bed.launcher->HandedOver());
    EXPECT_FALSE(bed.log.Contains("2等待启动。。。"));
    EXPECT_NE(Access::Background(), nullptr);
    EXPECT_NE(bed.launcher->UpdateTip, nullptr);

    bed.preferences->SetInt("GameLauncher", 1);
    bed.harness.Step();
    EXPECT_TRUE(bed.launcher->HandedOver());
    EXPECT_TRUE(bed.log.Contains("2等待启动。。。"));
    EXPECT_EQ(Access::Background(), nullptr);
    EXPECT_EQ(scene.Find("StartView/RawImage"), nullptr);
    EXPECT_EQ(bed.launcher->UpdateTip, nullptr);
    // The text element stays in the scene with its last text.
    EXPECT_NE(scene.Find("LaunchCanvas/UpdateTip"), nullptr);
}

TEST(LoadDllGameStart, SignalStoredWhileTheRootIsMadeEndsTheWaitAtOnce) {
    Platform::RegisterComponent<SignalsOnCreate>("SignalsOnCreate");
    LauncherBed bed;
    SampleOptions options{.olderPackage = false};
    options.files = {{"templates/Game.mould", R"({"components": [{"type": "SignalsOnCreate"}]})"}};
    SampleContent::Publish(bed, options);
    bed.Start();
    ASSERT_TRUE(bed.RunUntil([&] { return bed.log.Contains("1等待启动。。。"); }));
    // Both wait lines in the same step, without a frame between them.
    EXPECT_TRUE(bed.launcher->HandedOver());
    EXPECT_EQ(LineIndex(bed, "2等待启动。。。"), LineIndex(bed, "1等待启动。。。") + 1);
    EXPECT_EQ(bed.preferences->GetInt("GameLauncher"), 3);
}
