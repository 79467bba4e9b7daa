#include "Platform/storage/AssetArchive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/scene/ComponentRegistry.h"
#include "Platform/scene/SceneObject.h"
#include "Platform/storage/FileSystem.h"
#include "support/Command.h"
#include "support/FrameHarness.h"
#include "support/TempDir.h"

using namespace Platform;
using TestSupport::FrameHarness;
using TestSupport::RunCommand;
using TestSupport::ShellQuote;
using TestSupport::TempDir;

namespace {

class ArchiveMark : public Component {
public:
    std::string TypeName() const override { return "ArchiveTestMark"; }
    void ApplyFields(const nlohmann::json& fields) { tag = fields.value("tag", ""); }
    std::string tag;
};

std::shared_ptr<const Bytes> ReadBytes(const std::filesystem::path& path) {
    return std::make_shared<const Bytes>(FileSystem::ReadAllBytes(path));
}

// An archive made with the zip command alone, entries deliberately out of alphabetical order.
class AssetArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterComponent<ArchiveMark>("ArchiveTestMark");
        dir.Write("text/ygame.dll.bytes", "framework code");
        dir.Write("text/a.dll.bytes", "second module");
        dir.Write("object/Bg",
                  R"({"name":"BgImage","components":[{"type":"ArchiveTestMark","fields":{"tag":"bg"}}]})");
        dir.Write("texture/bg.png", "\x89PNG");
        dir.Write("notes", "no kind folder");
        auto zip =
            RunCommand("cd " + ShellQuote(dir.Str()) +
                           " && zip -q -X -D res.assetpak text/ygame.dll.bytes object/Bg texture/bg.png "
                           "text/a.dll.bytes notes",
                       true);
        ASSERT_EQ(zip.status, 0) << zip.output;
        path = dir.Path() / "res.assetpak";
    }
    void TearDown() override { ComponentRegistry::Instance().Unregister("ArchiveTestMark"); }

    TempDir dir;
    std::filesystem::path path;
};

TEST_F(AssetArchiveTest, ListsAssetsWithTypeNamesInZipOrder) {
    auto archive = AssetArchive::OpenMemory(ReadBytes(path));
    ASSERT_TRUE(archive);
    std::vector<std::pair<std::string, std::string>> listed;
    for (auto& info : archive->AssetNames()) listed.emplace_back(info.name, info.typeName);
    std::vector<std::pair<std::string, std::string>> expected = {{"ygame.dll.bytes", "TextAsset"},
                                                                 {"Bg", "ObjectTemplate"},
                                                                 {"bg.png", "Texture"},
                                                                 {"a.dll.bytes", "TextAsset"},
                                                                 {"notes", "Asset"}};
    EXPECT_EQ(listed, expected);
}

TEST_F(AssetArchiveTest, LoadsTextAssetsInZipOrder) {
    auto archive = AssetArchive::OpenMemory(ReadBytes(path));
    ASSERT_TRUE(archive);
    auto texts = archive->LoadAllTextAssets();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].name, "ygame.dll.bytes");
    EXPECT_EQ(std::string(texts[0].bytes->begin(), texts[0].bytes->end()), "framework code");
    EXPECT_EQ(texts[1].name, "a.dll.bytes");
    EXPECT_EQ(std::string(texts[1].bytes->begin(), texts[1].bytes->end()), "second module");
}

TEST_F(AssetArchiveTest, LoadsTemplateByNameOnlyFromTheObjectKind) {
    auto archive = AssetArchive::OpenMemory(ReadBytes(path));
    ASSERT_TRUE(archive);
    auto bg = archive->LoadTemplate("Bg");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->Root().name, "BgImage");
    EXPECT_TRUE(archive->LoadTemplate("object/Bg"));
    EXPECT_FALSE(archive->LoadTemplate("Missing"));
    EXPECT_FALSE(archive->LoadTemplate("ygame.dll.bytes"));  // a text asset is no template
    EXPECT_FALSE(archive->LoadTemplate("bg"));               // names are case-sensitive
}

TEST_F(AssetArchiveTest, BrokenTemplateFailsWithItsName) {
    dir.Write("object/Game.mould", "{not json");
    ASSERT_EQ(
        RunCommand("cd " + ShellQuote(dir.Str()) + " && zip -q -D bad.assetpak object/Game.mould").status, 0);
    auto archive = AssetArchive::OpenMemory(ReadBytes(dir.Path() / "bad.assetpak"));
    ASSERT_TRUE(archive);
    try {
        archive->LoadTemplate("Game.mould");
        FAIL() << "no error";
    } catch (const TemplateError& e) {
        EXPECT_NE(std::string(e.what()).find("Game.mould"), std::string::npos) << e.what();
    }
}

TEST_F(AssetArchiveTest, NoArchiveFromBytesThatAreNoZip) {
    auto real = ReadBytes(path);
    std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"first half of a zip", Bytes(real->begin(), real->begin() + static_cast<long>(real->size() / 2))},
    };
    for (auto& [what, bytes] : cases) {
        EXPECT_FALSE(AssetArchive::OpenMemory(std::make_shared<const Bytes>(bytes))) << what;
    }
    EXPECT_FALSE(AssetArchive::OpenMemory(nullptr));
}

class ArchiveOpener : public Component {
public:
    Routine Open(std::string url) {
        auto request = AssetArchive::OpenFileRequest(url);
        co_await request->Done();
        done = true;
        success = request->IsSuccess();
        error = request->Error();
        archive = request->Archive();
    }
    bool done = false;
    bool success = false;
    std::string error;
    std::shared_ptr<AssetArchive> archive;
};

TEST_F(AssetArchiveTest, FileRequestsAwaitedByARoutine) {
    dir.Write("garbage.assetpak", "this is not a zip");
    struct Case {
        std::string url;
        bool success;
    };
    std::vector<Case> cases = {
        {"file://" + path.string(), true},
        {path.string(), true},
        {"file://" + (dir.Path() / "missing.assetpak").string(), false},
        {"file://" + (dir.Path() / "garbage.assetpak").string(), false},
        {"file://" + dir.Str(), false},  // a folder
        {"http://127.0.0.1:1/res.assetpak", false},
    };
    for (auto& c : cases) {
        FrameHarness harness;
        auto object = harness.engine.GetScene().CreateObject("Opener");
        auto opener = object->AddComponent<ArchiveOpener>();
        opener->StartRoutine(opener->Open(c.url));
        // A local file completes at once: the routine goes on without waiting for a frame.
        EXPECT_TRUE(opener->done) << c.url;
        EXPECT_EQ(opener->success, c.success) << c.url;
        EXPECT_EQ(opener->archive != nullptr, c.success) << c.url;
        if (c.success) {
            EXPECT_TRUE(opener->error.empty());
            EXPECT_EQ(opener->archive->AssetNames().size(), 5u);
        } else {
            EXPECT_NE(opener->error.find(c.url), std::string::npos) << opener->error;
        }
    }
}

TEST_F(AssetArchiveTest, UnloadKeepsInstantiatedObjects) {
    FrameHarness harness;
    auto& scene = harness.engine.GetScene();
    auto parent = scene.CreateObject("StartView");
    auto archive = AssetArchive::OpenMemory(ReadBytes(path));
    ASSERT_TRUE(archive);
    auto bg = archive->LoadTemplate("Bg");
    auto object = Instantiate(*bg, parent.get());
    archive->Unload(true);

    harness.Step(2);
    ASSERT_EQ(scene.Find("StartView/BgImage"), object.get());
    auto mark = object->GetComponent<ArchiveMark>();
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->tag, "bg");
    // The kept template still instantiates; the closed archive hands out nothing more.
    EXPECT_TRUE(Instantiate(*bg));
    EXPECT_FALSE(archive->IsLoaded());
    EXPECT_FALSE(archive->LoadTemplate("Bg"));
    EXPECT_TRUE(archive->LoadAllTextAssets().empty());
    EXPECT_TRUE(archive->AssetNames().empty());
}

TEST_F(AssetArchiveTest, UnloadWithoutKeepingReleasesTemplatesButNotObjects) {
    FrameHarness harness;
    auto archive = AssetArchive::OpenMemory(ReadBytes(path));
    ASSERT_TRUE(archive);
    auto bg = archive->LoadTemplate("Bg");
    auto texts = archive->LoadAllTextAssets();
    auto object = Instantiate(*bg);
    archive->Unload(false);

    EXPECT_TRUE(bg->IsReleased());
    EXPECT_THROW(Instantiate(*bg), TemplateError);
    EXPECT_EQ(harness.engine.GetScene().Find("BgImage"), object.get());
    EXPECT_EQ(std::string(texts[0].bytes->begin(), texts[0].bytes->end()), "framework code");
}

}  // namespace
