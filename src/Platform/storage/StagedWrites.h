// StagedWrites: files that reach their names together, durably, at the cost of one file-system
// flush instead of one per file. Each file is written beside its target under the name target +
// Suffix; Commit flushes the file system once (syncfs), renames every staged file over its target
// and flushes the folders. A crash before Commit leaves only staged files, never a part of a file
// under a target name. Depends on Linux (syncfs). Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace Platform::FileSystem {

class StagedWrites {
public:
    static constexpr const char* Suffix = ".tkstage";

    StagedWrites() = default;
    StagedWrites(const StagedWrites&) = delete;
    StagedWrites& operator=(const StagedWrites&) = delete;
    // Staged files that were not committed are removed.
    ~StagedWrites();

    // Writes the bytes to target + Suffix (folders must exist). Throws FileSystemError.
    void Write(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
    // Makes every staged file durable and moves it over its target. Throws FileSystemError; files
    // already moved stay moved.
    void Commit();
    std::uint64_t PendingBytes() const { return pendingBytes_; }
    bool Empty() const { return staged_.empty(); }

    // Removes staged files that a crash left below the folder.
    static void RemoveLeftovers(const std::filesystem::path& folder);

private:
    std::vector<std::filesystem::path> staged_;
    std::uint64_t pendingBytes_ = 0;
};

}  // namespace Platform::FileSystem
