// StagedWrites: files that reach their names together, durably, without flushing the whole file
// system. Each file is written beside its target under the name target + Suffix, whole (Write) or
// piece by piece as it arrives (StagedFile, then Keep). A commit flushes each staged file's data
// (writeback of all of them is started first, then each is waited for), renames every staged file
// over its target and flushes the folders. A crash before a commit leaves only staged files, never
// a part of a file under a target name. Commit blocks; CommitOn hands the same work to the I/O
// worker and is awaited, so the frames go on meanwhile. A target is staged once per commit in
// flight. Depends on Linux (sync_file_range, fdatasync). Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace Platform {
class IoTask;
class IoWorker;
}  // namespace Platform

namespace Platform::FileSystem {

// A staged file being written piece by piece. Removed when it goes without being kept.
class StagedFile {
public:
    // Creates (or empties) target + Suffix; the folder must exist. Throws FileSystemError.
    explicit StagedFile(std::filesystem::path target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Throws FileSystemError.
    void Append(std::span<const std::uint8_t> bytes);
    // From now on, each time another `step` bytes have been appended, a flush of what the file
    // holds runs on the worker (Append never waits for the disk), so that the commit's flush of a
    // large file finds little left to wait for.
    void FlushEvery(IoWorker& worker, std::uint64_t step);
    const std::filesystem::path& Target() const { return target_; }
    std::uint64_t Size() const { return size_; }

private:
    friend class StagedWrites;
    std::filesystem::path target_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    bool kept_ = false;
    IoWorker* flushWorker_ = nullptr;
    std::uint64_t flushStep_ = 0;
    std::uint64_t flushedAt_ = 0;  // size at the last flush handed to the worker
};

class StagedWrites {
public:
    static constexpr const char* Suffix = ".tkstage";

    StagedWrites() = default;
    StagedWrites(const StagedWrites&) = delete;
    StagedWrites& operator=(const StagedWrites&) = delete;
    // Staged files that were not handed to a commit are removed.
    ~StagedWrites();

    // Writes the bytes to target + Suffix (folders must exist). Throws FileSystemError.
    void Write(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
    // Closes the file and adds it to the batch. Throws FileSystemError (a deferred write error).
    void Keep(StagedFile& file);
    // Makes every staged file durable and moves it over its target. Throws FileSystemError; files
    // already moved stay moved.
    void Commit();
    // The same on the worker, behind every job given to it before. The batch is the job's from
    // here on: a failure leaves the files it did not move staged, for RemoveLeftovers.
    std::shared_ptr<IoTask> CommitOn(IoWorker& worker);
    std::uint64_t PendingBytes() const { return pendingBytes_; }
    bool Empty() const { return staged_.empty(); }

    // Removes staged files that a crash left below the folder.
    static void RemoveLeftovers(const std::filesystem::path& folder);

private:
    void Add(const std::filesystem::path& target, std::uint64_t size);

    std::vector<std::filesystem::path> staged_;
    std::uint64_t pendingBytes_ = 0;
};

}  // namespace Platform::FileSystem
