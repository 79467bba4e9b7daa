#include "Platform/storage/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "support/Bytes.h"
#include "support/TempDir.h"

using namespace Platform;
using TestSupport::BytesOf;
namespace FS = Platform::FileSystem;
using TestSupport::TempDir;

namespace {
// The error's message must name the path; the operation must have thrown our own type.
template <class F>
void ExpectErrorNaming(F&& operation, const std::filesystem::path& path) {
    try {
        operation();
        ADD_FAILURE() << "no error for " << path;
    } catch (const FileSystemError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        EXPECT_EQ(e.Path(), path);
    }
}
}  // namespace

TEST(FileSystemTest, WritesAndReadsBack) {
    TempDir dir;
    auto file = dir.Path() / "a.txt";
    EXPECT_FALSE(FS::Exists(file));
    FS::WriteAllText(file, "first\r\nsecond\n");
    EXPECT_TRUE(FS::Exists(file));
    EXPECT_EQ(FS::ReadAllText(file), "first\r\nsecond\n");
    EXPECT_EQ(FS::ReadFirstLine(file), "first");

    std::string binary("\0\xff\x01z", 4);
    FS::WriteAllBytes(file, BytesOf(binary));
    EXPECT_EQ(FS::ReadAllBytes(file), BytesOf(binary));
    // Large reads get their pages made present first; odd sizes end mid-page.
    for (std::size_t size : {std::size_t{1} << 20, (std::size_t{3} << 20) + 4097}) {
        std::string large(size, '\0');
        for (std::size_t i = 0; i < size; ++i) large[i] = static_cast<char>(i * 131 % 251);
        FS::WriteAllBytes(file, BytesOf(large));
        EXPECT_EQ(FS::ReadAllBytes(file), BytesOf(large)) << size;
        EXPECT_EQ(FS::ReadAllText(file), large) << size;
    }
    FS::WriteAllText(file, "");
    EXPECT_EQ(FS::ReadAllText(file), "");
    EXPECT_FALSE(FS::ReadFirstLine(file));

    // A folder is not a file.
    EXPECT_FALSE(FS::Exists(dir.Path()));
    EXPECT_TRUE(FS::DirectoryExists(dir.Path()));
    EXPECT_FALSE(FS::DirectoryExists(file));
}

TEST(FileSystemTest, FirstLineEndsAtAnyLineBreakAndDropsByteOrderMark) {
    TempDir dir;
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"one", "one"},
        {"one\ntwo", "one"},
        {"one\r\ntwo", "one"},
        {"one\rtwo", "one"},
        {"\nsecond", ""},
        {"\xEF\xBB\xBFv1\n", "v1"},
        {"\xEF\xBB\xBF", std::nullopt},
        {std::string(100000, 'x') + "\nrest", std::string(100000, 'x')},
    };
    for (auto& [content, line] : cases) {
        auto file = dir.Write("line.txt", content);
        EXPECT_EQ(FS::ReadFirstLine(file), line) << content.substr(0, 20);
    }
    EXPECT_EQ(FS::ReadAllText(dir.Write("bom.txt", "\xEF\xBB\xBF{}")), "{}");
    EXPECT_EQ(FS::ReadAllBytes(dir.Path() / "bom.txt").size(), 5u);
}

TEST(FileSystemTest, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
    TempDir dir;
    auto file = dir.Path() / "store.bin";
    FS::WriteAllBytesAtomic(file, BytesOf("old"));
    FS::WriteAllBytesAtomic(file, BytesOf("new content"));
    EXPECT_EQ(FS::ReadAllText(file), "new content");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 1);

    // A reader never sees a partial file while another thread keeps replacing it.
    std::string big(200000, 'b');
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 50; ++i)
            FS::WriteAllBytesAtomic(file, BytesOf(i % 2 ? big : std::string("small")));
        done = true;
    });
    while (!done) {
        auto text = FS::ReadAllText(file);
        ASSERT_TRUE(text == "small" || text == big || text == "new content") << text.size();
    }
    writer.join();

    ExpectErrorNaming([&] { FS::WriteAllBytesAtomic(dir.Path() / "missing" / "x", BytesOf("x")); },
                      dir.Path() / "missing" / "x");
}

TEST(FileSystemTest, AppendFileContinuesAfterExistingBytes) {
    TempDir dir;
    auto file = dir.Write("part.temp", "abc");
    {
        FS::AppendFile append(file);
        EXPECT_EQ(append.Length(), 3);
        append.Write(BytesOf("de"));
        EXPECT_EQ(append.Length(), 5);
        append.Close();
        EXPECT_FALSE(append.IsOpen());
        append.Close();
        EXPECT_THROW(append.Write(BytesOf("x")), FileSystemError);
    }
    EXPECT_EQ(FS::ReadAllText(file), "abcde");
    FS::AppendFile fresh(dir.Path() / "new.temp");
    EXPECT_EQ(fresh.Length(), 0);

    std::vector<std::string> lines{"l1", "", "l3"};
    FS::AppendLines(dir.Path() / "log.txt", lines);
    FS::AppendLines(dir.Path() / "log.txt", std::vector<std::string>{"l4"});
    EXPECT_EQ(dir.Read("log.txt"), "l1\n\nl3\nl4\n");
}

TEST(FileSystemTest, CopyMoveDeleteAndFolders) {
    TempDir dir;
    auto a = dir.Write("a", "A");
    auto b = dir.Write("b", "B-old");
    FS::Copy(a, b);
    EXPECT_EQ(dir.Read("b"), "A");
    EXPECT_EQ(dir.Read("a"), "A");

    FS::WriteAllText(a, "A2");
    FS::Move(a, b);
    EXPECT_FALSE(FS::Exists(a));
    EXPECT_EQ(dir.Read("b"), "A2");

    FS::Delete(b);
    EXPECT_FALSE(FS::Exists(b));
    FS::Delete(b);  // already gone: fine

    auto nested = dir.Path() / "x" / "y" / "z";
    FS::CreateDirectory(nested);
    FS::CreateDirectory(nested);
    EXPECT_TRUE(FS::DirectoryExists(nested));
    ExpectErrorNaming([&] { FS::CreateDirectory(dir.Write("file", "f") / "sub"); },
                      dir.Path() / "file" / "sub");
    ExpectErrorNaming([&] { FS::CreateDirectory(dir.Path() / "file"); }, dir.Path() / "file");
}

TEST(FileSystemTest, ErrorsNameThePathAndTheReason) {
    TempDir dir;
    auto missing = dir.Path() / "nope.txt";
    ExpectErrorNaming([&] { FS::ReadAllText(missing); }, missing);
    ExpectErrorNaming([&] { FS::ReadAllBytes(missing); }, missing);
    ExpectErrorNaming([&] { FS::ReadFirstLine(missing); }, missing);
    ExpectErrorNaming([&] { FS::ReadAllText(dir.Path()); }, dir.Path());
    ExpectErrorNaming([&] { FS::WriteAllText(dir.Path() / "no" / "f", "x"); }, dir.Path() / "no" / "f");
    ExpectErrorNaming([&] { FS::Copy(missing, dir.Path() / "c"); }, dir.Path() / "c");
    ExpectErrorNaming([&] { FS::Move(missing, dir.Path() / "m"); }, dir.Path() / "m");
    ExpectErrorNaming([&] { FS::Delete(dir.Path()); }, dir.Path());
    ExpectErrorNaming([&] { FS::AppendFile(dir.Path() / "no" / "f"); }, dir.Path() / "no" / "f");
    try {
        FS::ReadAllText(missing);
    } catch (const FileSystemError& e) {
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
}

TEST(FileSystemTest, SafeRelativeNames) {
    const std::pair<std::string_view, bool> cases[] = {
        {"dllfiles.txt", true},
        {"xhotfix/base.assetpak", true},
        {"a/b/c_0123.assetpak", true},
        {"..a/b..", true},
        {"a/.../b", true},
        {"./a", true},
        {"", false},
        {"/etc/passwd", false},
        {"..", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"a\\..\\x", false},
        {"a\\b", false},
        {std::string_view("a\0b", 3), false},
        {"C:", false},
        {"c:/windows", false},
        {"C:x", false},
        {"1:x", true},
    };
    for (auto& [name, safe] : cases) {
        EXPECT_EQ(FS::IsSafeRelativeName(name), safe) << name;
        EXPECT_EQ(FS::ResolveInside("/data/root", name).has_value(), safe) << name;
    }
    EXPECT_EQ(FS::ResolveInside("/data/root", "a/b"), "/data/root/a/b");
    EXPECT_EQ(FS::ResolveInside("/data/root/", "a"), "/data/root/a");
}

TEST(FileSystemTest, FlushFilesFlushesEveryFileAndNamesTheOneThatFailed) {
    TempDir dir;
    std::vector<FS::Path> files;
    // More files than flush lanes, in two folders; one of them is gone by the time of the flush.
    for (int i = 0; i < 40; ++i) {
        const auto folder = dir.Path() / (i % 2 ? "a" : "b");
        FS::CreateDirectory(folder);
        files.push_back(folder / ("f" + std::to_string(i) + ".bin"));
        FS::WriteAllBytes(files.back(), BytesOf(std::string(static_cast<std::size_t>(i) * 100, 'x')));
        FS::StartWriteback(files.back());
    }
    EXPECT_NO_THROW(FS::FlushFiles(files));
    EXPECT_NO_THROW(FS::FlushFiles({}));
    const FS::Path missing = dir.Path() / "a" / "missing.bin";
    files.insert(files.begin() + 17, missing);
    FS::StartWriteback(missing);  // a hint: a missing file is passed over
    ExpectErrorNaming([&] { FS::FlushFiles(files); }, missing);
    EXPECT_EQ(FS::ReadAllText(files.back()), std::string(3900, 'x'));
}
