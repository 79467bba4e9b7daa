// Entries read whole and piece by piece give the same bytes, stored or deflated, across the
// reader's pieces; a damaged entry is refused whichever way it is read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "Platform/storage/FileSystem.h"
#include "Platform/storage/ZipFile.h"
#include "Platform/storage/ZipWriter.h"
#include "support/TempDir.h"

using namespace Platform;

namespace {

// The same size and seed give the same bytes on every run. Such data hardly shrinks under deflate,
// so the entry stays large in the archive.
Bytes Noise(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// Repeats a twelve-character text, so i % 12 never reaches the terminating zero. Deflate shrinks
// this strongly, the opposite case to Noise.
Bytes Repetitive(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>("module code "[i % 12]);
    return bytes;
}

struct Entry {
    std::string name;
    Bytes bytes;
};

// Three MiB is three of the reader's pieces and then some.
std::vector<Entry> Entries() {
    // The odd 7 and 5 bytes leave a short last piece, and the empty entry covers a read with no
    // data at all.
    return {{"text/empty", {}},
            {"text/small", Bytes{'a', 'b', 'c'}},
            {"text/noise", Noise((3u << 20) + 7, 1)},
            {"text/repetitive", Repetitive((3u << 20) + 5)}};
}

// ReadInto first hands the entry's size to the outer function, which returns the sink that then
// receives the pieces in order. On failure the result holds whatever had arrived by then, so the
// announced size is compared only after a successful read.
Bytes PieceByPiece(const ZipFile& zip, const std::string& name, bool& read, std::string& why) {
    Bytes out;
    std::uint64_t announced = 0;
    read = zip.ReadInto(
        name,
        [&](std::uint64_t size) -> ZipFile::Sink {
            announced = size;
            return [&out](std::span<const std::uint8_t> piece) {
                out.insert(out.end(), piece.begin(), piece.end());
            };
        },
        &why);
    if (read) {
        EXPECT_EQ(announced, out.size());
    }
    return out;
}

// A zip written by the system's zip program with entries stored as they are (-0) or deflated.
Bytes ZipByTool(const TestSupport::TempDir& dir, const std::vector<Entry>& entries, bool stored) {
    const auto root = dir.Path() / (stored ? "stored" : "deflated");
    std::string names;
    for (const Entry& e : entries) {
        std::filesystem::create_directories((root / e.name).parent_path());
        FileSystem::WriteAllBytes((root / e.name).string(), e.bytes);
        names += " " + e.name;
    }
    // Running zip from inside root stores the names relative to it, as "text/small". The archive
    // is written one level up, outside the folder being packed.
    const std::string command =
        "cd '" + root.string() + "' && zip -q -X " + (stored ? "-0" : "-6") + " ../out.zip" + names;
    EXPECT_EQ(std::system(command.c_str()), 0);
    Bytes zip = FileSystem::ReadAllBytes((dir.Path() / "out.zip").string());
    // zip adds to an archive that already exists, so one left here would mix into the next call's
    // result.
    std::filesystem::remove(dir.Path() / "out.zip");
    return zip;
}

TEST(ZipFile, EntriesReadWholeAndInPiecesAlikeStoredOrDeflated) {
    TestSupport::TempDir dir;
    const auto entries = Entries();
    ZipWriter writer((dir.Path() / "writer.zip").string());
    for (const Entry& e : entries) writer.Add(e.name, e.bytes);
    writer.Close();
    const Bytes fromWriter = FileSystem::ReadAllBytes((dir.Path() / "writer.zip").string());
    for (const auto& [what, bytes] :
         {std::pair{"ZipWriter", fromWriter}, std::pair{"zip -0", ZipByTool(dir, entries, true)},
          std::pair{"zip -6", ZipByTool(dir, entries, false)}}) {
        SCOPED_TRACE(what);
        auto zip = ZipFile::OpenMemory(std::make_shared<const Bytes>(bytes));
        ASSERT_TRUE(zip);
        for (const Entry& e : entries) {
            SCOPED_TRACE(e.name);
            EXPECT_EQ(zip->Read(e.name), e.bytes);
            bool read = false;
            std::string why;
            EXPECT_EQ(PieceByPiece(*zip, e.name, read, why), e.bytes);
            EXPECT_TRUE(read) << why;
        }
    }
}

TEST(ZipFile, ADamagedEntryIsRefusedStoredOrDeflated) {
    TestSupport::TempDir dir;
    const std::vector<Entry> entries = {{"text/noise", Noise(1u << 20, 2)},
                                        {"text/repetitive", Repetitive(1u << 20)}};
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored" : "deflated");
        Bytes bytes = ZipByTool(dir, entries, stored);
        for (const Entry& e : entries) {
            SCOPED_TRACE(e.name);
            Bytes damaged = bytes;
            // A byte in the middle of the entry's data: past its local header, before the next entry.
            const std::string needle = e.name;
            const auto at = std::search(damaged.begin(), damaged.end(), needle.begin(), needle.end());
            ASSERT_NE(at, damaged.end());
            // The first occurrence of the name is in the entry's local header, directly ahead of
            // its data; the central directory repeats it only at the end. For "text/noise" the
            // changed byte lies 10 + 200 bytes after the start of the name.
            const std::size_t offset = static_cast<std::size_t>(at - damaged.begin()) + needle.size() + 200;
            // XOR with a non-zero value changes the byte whatever it was.
            damaged[offset] ^= 0x5A;
            auto zip = ZipFile::OpenMemory(std::make_shared<const Bytes>(damaged));
            ASSERT_TRUE(zip);
            std::string why;
            EXPECT_FALSE(zip->Read(e.name, &why));
            EXPECT_NE(why.find("damaged"), std::string::npos) << why;
            // Starts as true so that the check below proves ReadInto reported the failure. The
            // pieces are ignored, as some may be delivered before the damage is noticed.
            bool read = true;
            PieceByPiece(*zip, e.name, read, why);
            EXPECT_FALSE(read);
        }
    }
}

}  // namespace
