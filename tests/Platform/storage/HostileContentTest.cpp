// Content from outside that must fail with an error, never a crash, an unbounded allocation or a
// write outside its folder: nesting depth, zip entries that lie about their sizes, over-long
// names, links below the update directory, values that become folder names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "Platform/scene/ObjectTemplate.h"
#include "Platform/storage/FileSystem.h"
#include "Platform/storage/ZipFile.h"
#include "Platform/storage/ZipWriter.h"
#include "support/TempDir.h"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

// Each step wraps the text in one more node that holds the next as its only child, so the result
// has depth + 1 nodes. A depth of 1 gives {"name":"n","children":[{"name":"leaf"}]}, which is
// three JSON levels: node, array, leaf.
std::string NestedTemplate(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"name":"n","children":[)";
    text += R"({"name":"leaf"})";
    for (int i = 0; i < depth; ++i) text += "]}";
    return text;
}

TEST(HostileContent, TemplatesDeeperThanTheBoundAreAnError) {
    // Each node level is two JSON levels (the node and its children array).
    constexpr int kWithin = ObjectTemplate::kMaxDepth / 2 - 1;
    // With the bound of 256 named in the message below, kWithin is 127, and the text reaches 2 *
    // 127 + 1 = 255 levels. The first failing depth, 129, reaches 259.
    EXPECT_NO_THROW(ObjectTemplate::Parse(NestedTemplate(kWithin), "ok"));
    for (int depth : {ObjectTemplate::kMaxDepth / 2 + 1, 20000}) {
        SCOPED_TRACE(depth);
        try {
            ObjectTemplate::Parse(NestedTemplate(depth), "deep");
            FAIL() << "no error";
        } catch (const TemplateError& e) {
            EXPECT_NE(std::string(e.what()).find("nests deeper than 256 levels"), std::string::npos)
                << e.what();
        }
    }
    // A tree built in memory, deep inside a component's fields, is refused before it is copied.
    nlohmann::json fields = nlohmann::json::object();
    nlohmann::json* inner = &fields;
    // Assigning to a new key returns a reference to the stored object, so inner moves one level
    // down per pass. The loop builds the tree without any recursion of its own.
    for (int i = 0; i < 20000; ++i) inner = &((*inner)["x"] = nlohmann::json::object());
    // The fields are moved in, because copying a json value recurses once per level and would
    // itself strain the stack at 20000 levels.
    nlohmann::json node = {{"name", "Bg"}, {"components", {{{"type", "T"}, {"fields", std::move(fields)}}}}};
    EXPECT_THROW(ObjectTemplate::FromJson(node, "deep"), TemplateError);
}

// Writes the value lowest byte first, the order zip records use: 100u << 20 is 0x06400000 and
// becomes 00 00 40 06. The caller must make sure that four bytes exist from at onwards.
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Returns the offset of the first match at any alignment, hence memcpy instead of a pointer cast,
// or bytes.size() when there is none. The bytes are compared in the host's own order, so a match
// with zip data presumes a little-endian machine.
std::size_t Find32(const Bytes& bytes, std::uint32_t signature) {
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + i, 4);
        if (v == signature) return i;
    }
    return bytes.size();
}

// A one-entry zip written by the real writer, whose claimed sizes are then rewritten in both the
// local header and the central directory.
Bytes ZipClaiming(const Bytes& content, std::optional<std::uint32_t> size,
                  std::optional<std::uint32_t> compressed, const fs::path& scratch) {
    {
        ZipWriter writer(scratch.string());
        writer.Add("object/Bg", content);
        writer.Close();
    }
    Bytes bytes = FileSystem::ReadAllBytes(scratch);
    const std::size_t local = Find32(bytes, 0x04034b50);
    const std::size_t central = Find32(bytes, 0x02014b50);
    if (compressed) {
        // The central record has two more bytes ahead of its sizes than the local header, so each
        // field sits at a different offset. Both copies get the same value, so a reader that
        // compares them finds no mismatch to reject first.
        Put32(bytes, local + 18, *compressed);
        Put32(bytes, central + 20, *compressed);
    }
    if (size) {
        Put32(bytes, local + 22, *size);
        Put32(bytes, central + 24, *size);
    }
    return bytes;
}

TEST(HostileContent, ZipEntriesWithUnbelievableSizesAreRefusedBeforeAllocating) {
    TestSupport::TempDir dir;
    // Random bytes barely deflate, so about 600 KiB stay in the archive. A claim of 600 MiB is
    // then a ratio of about 1024 to 1, just under deflate's limit of roughly 1032 to 1, which
    // leaves the fixed bound as the check that must answer.
    Bytes noise(std::size_t{600} * 1024);
    std::mt19937 random(7);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    struct Case {
        const char* what;
        Bytes content;
        std::optional<std::uint32_t> size;
        std::optional<std::uint32_t> compressed;
        const char* reason;
    };
    // The expected reasons also pin the order of the checks: the 4 GiB claim breaks both the ratio
    // and the fixed bound, and the bound has to be the one reported.
    const Case cases[] = {
        {"100 MiB from a few bytes", Bytes(100, 'a'), 100u << 20, std::nullopt,
         "more than deflate can yield"},
        {"4 GiB from a few bytes", Bytes(100, 'a'), 0xFFFFFFF0u, std::nullopt, "more than the bound of"},
        {"beyond the bound", noise, 600u << 20, std::nullopt, "more than the bound of"},
        {"more compressed bytes than the archive", Bytes(100, 'a'), std::nullopt, 0x7FFFFFF0u,
         "more compressed bytes than the archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto zip = ZipFile::OpenMemory(std::make_shared<const Bytes>(
            ZipClaiming(c.content, c.size, c.compressed, dir.Path() / "a.zip")));
        if (!zip) continue;  // refused as no zip at all: nothing allocated either
        std::string why;
        EXPECT_FALSE(zip->Read("object/Bg", &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // The honest archive reads.
    auto honest = ZipFile::OpenMemory(
        std::make_shared<const Bytes>(ZipClaiming(noise, std::nullopt, std::nullopt, dir.Path() / "b.zip")));
    ASSERT_TRUE(honest);
    EXPECT_EQ(honest->Read("object/Bg"), noise);
}

TEST(HostileContent, NamesBeyondTheSystemsLengthsOrThroughLinksStayInside) {
    TestSupport::TempDir dir;
    const std::string root = (dir.Path() / "update").string();
    FileSystem::CreateDirectory(root);
    FileSystem::CreateDirectory(dir.Path() / "outside");
    fs::create_directory_symlink(dir.Path() / "outside", fs::path(root) / "xhotfix");
    // The target is never created, so this link dangles. A check that follows links would see
    // nothing at file.txt, while a plain write through it would create the file outside.
    fs::create_symlink(dir.Path() / "outside" / "victim", fs::path(root) / "file.txt");
    struct Case {
        std::string name;
        bool inside;
    };
    // The length limit applies to each part of a path: 255 bytes pass, 259 do not. The last case
    // shows that neither the folder nor the file has to exist yet for a name to count as inside.
    const Case cases[] = {
        {std::string(255, 'a'), true},
        {"a/" + std::string(255, 'b') + ".txt", false},
        {std::string(300, 'a'), false},
        {std::string(2500, 'a').replace(100, 1, "/").replace(200, 1, "/") + "/" + std::string(2500, 'c'),
         false},
        {"xhotfix/updateres.assetpak", false},
        {"xhotfix", false},
        {"file.txt", false},
        {"fresh/new.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40) + " (" + std::to_string(c.name.size()) + " bytes)");
        EXPECT_EQ(FileSystem::ResolveInside(root, c.name).has_value(), c.inside);
    }
    // A link in a file's place is not written through.
    EXPECT_THROW(FileSystem::WriteAllText(fs::path(root) / "file.txt", "x"), FileSystemError);
    EXPECT_FALSE(fs::exists(dir.Path() / "outside" / "victim"));
}

TEST(HostileContent, OnlyOneSafeNameIsASegment) {
    for (const char* bad : {"", ".", "..", "../outside", "a/b", "/abs", "a\\b", "C:x"}) {
        EXPECT_FALSE(FileSystem::IsSafeSegment(bad)) << bad;
    }
    EXPECT_FALSE(FileSystem::IsSafeSegment(std::string(256, 'a')));
    // "..x" passes because only the exact names "." and ".." are special, not names that begin
    // with dots.
    for (const char* good : {"10000002", "2026-01-01-001", "0123456789ABCDEF0123456789ABCDEF", "..x"}) {
        EXPECT_TRUE(FileSystem::IsSafeSegment(good)) << good;
    }
}

}  // namespace
