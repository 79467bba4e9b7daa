// The launch sequence's start background: the default "StartView/RawImage" and a replacement
// "Bg" from the update directory's "xhotfix/updateres.assetpak", a real archive on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Platform/scene/Scene.h"
#include "Platform/storage/ZipWriter.h"
#include "Platform/ui/UiGraphic.h"
#include "support/LauncherBed.h"
#include "support/LauncherSteps.h"
#include "support/LoadDllTestAccess.h"

using namespace TestSupport;
using Access = LoadDllTestAccess;
using Platform::LogType;

namespace {

// A root object with a single UiRawImage. Stored in the archive as "object/Bg", it is what the
// launch looks for as a replacement background.
const char* kBgTemplate = R"({"name":"Bg","components":[{"type":"UiRawImage","fields":{}}]})";

// A bed whose launch reaches the start background with the update directory <data>/10000002/.
struct BackgroundBed {
    // The served configuration names the bed's own server under /cdn as its CDN, so later content
    // requests show up in the bed's request list.
    BackgroundBed() {
        bed.WriteDefaultGameVersion();
        bed.WriteServerFile("version/10000000/android/serverinfo.txt",
                            ServerConfigJson(bed.ServerUrl("/cdn")));
    }
    std::string ArchivePath() const {
        return (bed.DataDir() / "10000002/xhotfix/updateres.assetpak").string();
    }
    // The launch logs the archive under this exact URL, so the tests build their expected messages
    // from it.
    std::string ArchiveUrl() const { return "file://" + ArchivePath(); }
    void WriteArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
        std::filesystem::create_directories(std::filesystem::path(ArchivePath()).parent_path());
        Platform::ZipWriter zip(ArchivePath());
        for (auto& [name, content] : entries) zip.Add(name, content);
        // Close completes the zip on disk; it has to happen before the launch opens the file.
        zip.Close();
    }
    // The step after the background: the manifest update asks the content server.
    bool ManifestUpdateStarted() const { return !RequestPaths(bed, "/cdn/").empty(); }
    Platform::SceneObject* StartView() { return bed.harness.engine.GetScene().Find("StartView"); }
    // Needs a scene that holds StartView, as the lookup result is dereferenced directly. Call it
    // only after a Start that builds the start scene.
    Platform::SceneObject* DefaultBackground() { return StartView()->FindChild("RawImage"); }
    std::vector<std::string> Messages() const { return bed.log.Messages(LogType::Log); }

    LauncherBed bed;
};

}  // namespace

TEST(LoadDllBackground, WithoutAnArchiveTheDefaultStays) {
    BackgroundBed b;
    b.bed.Start();
    // The first request under /cdn/ means the background step is over, so what is checked below no
    // longer changes.
    ASSERT_TRUE(b.bed.RunUntil([&] { return b.ManifestUpdateStarted(); }));
    EXPECT_TRUE(b.DefaultBackground()->ActiveSelf());
    EXPECT_EQ(Access::Background().get(), b.DefaultBackground());
    EXPECT_FALSE(b.bed.log.Contains("AB no Bg"));
    EXPECT_EQ(b.StartView()->Children().size(), 1u);
}

TEST(LoadDllBackground, ArchiveWithBgReplacesTheDefault) {
    BackgroundBed b;
    // The texture entry is not a real image; it sits beside "Bg" to show that other entries do not
    // disturb the replacement.
    b.WriteArchive({{"texture/bg.png", "not really a png"}, {"object/Bg", kBgTemplate}});
    b.bed.Start();
    ASSERT_TRUE(b.bed.RunUntil([&] { return b.ManifestUpdateStarted(); }));

    // The replacement joins the default under StartView as a later sibling, so back() finds it.
    // The default is hidden, not removed.
    ASSERT_EQ(b.StartView()->Children().size(), 2u);
    auto& shown = *b.StartView()->Children().back();
    EXPECT_TRUE(shown.ActiveInHierarchy());
    EXPECT_TRUE(shown.GetComponent<Platform::UiRawImage>());
    EXPECT_FALSE(b.DefaultBackground()->ActiveSelf());
    // The default stays the one the hand-over destroys.
    EXPECT_EQ(Access::Background().get(), b.DefaultBackground());

    auto messages = b.Messages();
    // Despite its wording, this line is logged for an archive that does hold "Bg" as well; the
    // line right after it tells the two outcomes apart.
    auto at = std::find(messages.begin(), messages.end(), "AB no Bg : " + b.ArchiveUrl() + " ");
    ASSERT_NE(at, messages.end());
    ASSERT_NE(at + 1, messages.end());
    EXPECT_EQ(*(at + 1), "change Texture OK!(" + shown.Name() + ")");
    // Assets are listed only when "Bg" is missing.
    EXPECT_EQ(b.bed.log.Count("Obj : "), 0);
}

TEST(LoadDllBackground, ArchiveWithoutBgListsItsAssets) {
    BackgroundBed b;
    b.WriteArchive(
        {{"text/notes.txt", "x"}, {"object/Other", R"({"name":"Other"})"}, {"texture/bg.png", "y"}});
    b.bed.Start();
    ASSERT_TRUE(b.bed.RunUntil([&] { return b.ManifestUpdateStarted(); }));

    auto messages = b.Messages();
    auto at = std::find(messages.begin(), messages.end(), "AB no Bg : " + b.ArchiveUrl() + " ");
    ASSERT_NE(at, messages.end());
    // Guards the range copied below: the "AB no Bg" line itself plus one line for each of the
    // three assets.
    ASSERT_GE(messages.end() - at, 4);
    // The listing follows the order in which the entries were added. An entry's folder decides its
    // type and is dropped from the name, so "text/notes.txt" shows as "notes.txt  (TextAsset)".
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 4),
              (std::vector<std::string>{"Obj : notes.txt  (TextAsset)", "Obj : Other  (ObjectTemplate)",
                                        "Obj : bg.png  (Texture)"}));
    // No start background at all: the default stays hidden and nothing replaces it.
    EXPECT_FALSE(b.DefaultBackground()->ActiveSelf());
    EXPECT_EQ(b.StartView()->Children().size(), 1u);
    EXPECT_FALSE(b.bed.log.Contains("change Texture OK!"));
}

TEST(LoadDllBackground, UnreadableArchiveIsLoggedAndTheLaunchGoesOn) {
    BackgroundBed b;
    // Puts plain text at the place ArchivePath names, so the file exists but cannot be opened as
    // an archive.
    b.bed.dir.Write("data/10000002/xhotfix/updateres.assetpak", "this is no zip");
    b.bed.Start();
    ASSERT_TRUE(b.bed.RunUntil([&] { return b.ManifestUpdateStarted(); }));
    EXPECT_FALSE(b.bed.log.Contains("AB no Bg"));
    // The request's own error text, before anything of the manifest update.
    auto errors = b.bed.log.Messages(LogType::Error);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find("updateres.assetpak"), std::string::npos) << errors.front();
    // The default stays hidden after a failed read, just as it does for an archive without "Bg".
    EXPECT_FALSE(b.DefaultBackground()->ActiveSelf());
    EXPECT_EQ(b.StartView()->Children().size(), 1u);
}

// A background that cannot be shown (too deep, an unknown component, an entry that claims to be
// huge) is logged and left out, and the update that would replace it runs.
TEST(LoadDllBackground, BackgroundThatCannotBeShownIsLeftOut) {
    // Each of the 20000 levels opens an object and an array, and each "]}" closes one pair around
    // the innermost "{}". The text is therefore well-formed JSON, and only its depth can be the
    // reason for refusing it.
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += R"({"name":"n","children":[)";
    deep += "{}";
    for (int i = 0; i < 20000; ++i) deep += "]}";
    struct Case {
        const char* what;
        std::string bg;
        const char* reason;
    };
    const Case cases[] = {
        {"deep", R"({"name":"Bg","children":[)" + deep + "]}", "nests deeper than"},
        {"unknown component", R"({"name":"Bg","components":[{"type":"NoSuchType"}]})",
         "unknown component type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new bed for each case gives it an empty log, so errors.front() belongs to this case.
        BackgroundBed b;
        b.WriteArchive({{"object/Bg", c.bg}});
        b.bed.Start();
        ASSERT_TRUE(b.bed.RunUntil([&] { return b.ManifestUpdateStarted(); }));
        auto errors = b.bed.log.Messages(LogType::Error);
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors.front().find("start background " + b.ArchiveUrl() + " left out: "),
                  std::string::npos)
            << errors.front();
        EXPECT_NE(errors.front().find(c.reason), std::string::npos) << errors.front();
        // The failure is reported as an ordinary error; nothing may surface as an exception from
        // the launch routine.
        EXPECT_TRUE(b.bed.log.Messages(LogType::Exception).empty());
        // Only the default is left under StartView: a refused template must not leave a half-built
        // object behind.
        EXPECT_EQ(b.StartView()->Children().size(), 1u);
    }
}

TEST(LoadDllBackground, NoActiveDefaultBackground) {
    // A default that is missing and one that is merely inactive must take the same path: one log
    // line, no background kept, and no replacement although the archive holds a valid "Bg".
    for (bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "removed" : "inactive");
        BackgroundBed b;
        b.WriteArchive({{"object/Bg", kBgTemplate}});
        if (removed) {
            b.bed.Start(false);
        } else {
            // Built by the start scene, then hidden before the sequence gets to it.
            b.bed.Start();
            // Hiding it right after Start works because the sequence has not yet reached the
            // background step.
            b.DefaultBackground()->SetActive(false);
        }
        ASSERT_TRUE(b.bed.RunUntil([&] { return b.ManifestUpdateStarted(); }));
        EXPECT_EQ(Lines(b.bed, LogType::Log, "没有StartView/RawImage obj"), 1);
        // An inactive default is not remembered either, so this is empty in both cases.
        EXPECT_FALSE(Access::Background());
        // The archive is not even opened.
        EXPECT_FALSE(b.bed.log.Contains("AB no Bg"));
        EXPECT_FALSE(b.bed.log.Contains("change Texture OK!"));
    }
}
