/*
 * Checks that StagedWrites keeps new content under a suffixed name beside its target until Commit
 * moves it into place. Until then the target keeps its old content or stays absent. Batches
 * dropped without a commit clean up after themselves, and RemoveLeftovers clears suffixed files in
 * subfolders too.
 */
#include "Platform/storage/StagedWrites.h"

#include <gtest/gtest.h>

#include "Platform/storage/FileSystem.h"
#include "support/Bytes.h"
#include "support/TempDir.h"

using namespace Platform::FileSystem;
using TestSupport::BytesOf;
using TestSupport::TempDir;

TEST(StagedWrites, FilesReachTheirNamesOnlyAtCommit) {
    TempDir dir;
    dir.Write("sub/old.bin", "old");
    StagedWrites staged;
    staged.Write(dir.Path() / "a.bin", BytesOf("alpha"));
    staged.Write(dir.Path() / "sub/old.bin", BytesOf("new"));
    EXPECT_FALSE(Exists(dir.Path() / "a.bin"));
    EXPECT_EQ(dir.Read("sub/old.bin"), "old");
    // "alpha" and "new" make 5 + 3 bytes; the replaced file's old size does not count.
    EXPECT_EQ(staged.PendingBytes(), 8u);
    staged.Commit();
    EXPECT_TRUE(staged.Empty());
    EXPECT_EQ(dir.Read("a.bin"), "alpha");
    EXPECT_EQ(dir.Read("sub/old.bin"), "new");
    EXPECT_FALSE(Exists(dir.Path() / (std::string("a.bin") + StagedWrites::Suffix)));
}

TEST(StagedWrites, UncommittedFilesAndLeftoversAreRemoved) {
    TempDir dir;
    {
        StagedWrites staged;
        staged.Write(dir.Path() / "a.bin", BytesOf("alpha"));
    }
    // The destructor of the uncommitted batch has removed its staged file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    // What a killed process leaves behind is cleared; other files stay.
    dir.Write(std::string("deep/b.bin") + StagedWrites::Suffix, "torn");
    dir.Write("deep/keep.bin", "kept");
    StagedWrites::RemoveLeftovers(dir.Path());
    EXPECT_FALSE(Exists(dir.Path() / (std::string("deep/b.bin") + StagedWrites::Suffix)));
    EXPECT_EQ(dir.Read("deep/keep.bin"), "kept");
}
