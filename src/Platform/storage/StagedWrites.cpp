#include "Platform/storage/StagedWrites.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <system_error>

#include "Platform/storage/FileSystem.h"
#include "Platform/storage/IoWorker.h"

namespace Platform::FileSystem {
namespace fs = std::filesystem;

namespace {

fs::path StagedName(const fs::path& target) {
    fs::path staged = target;
    staged += StagedWrites::Suffix;
    return staged;
}

[[noreturn]] void Fail(const char* what, const fs::path& path, int error = errno) {
    throw FileSystemError(what, path, std::generic_category().message(error));
}

// Flushes the data of each staged file, then gives each its name, then flushes the folders. Our
// own files only: a flush of the whole file system would also wait for every other program's
// dirty data. `moved` counts the files that got their names, also when it throws.
void CommitBatch(const std::vector<fs::path>& targets, std::size_t& moved) {
    moved = 0;
    std::vector<fs::path> staged;
    staged.reserve(targets.size());
    for (auto& target : targets) staged.push_back(StagedName(target));
    FlushFiles(staged);
    std::set<fs::path> folders;
    for (; moved < targets.size(); ++moved) {
        Move(StagedName(targets[moved]), targets[moved]);
        folders.insert(targets[moved].parent_path());
    }
    for (auto& folder : folders) SyncFolder(folder);
}

}  // namespace

StagedFile::StagedFile(fs::path target) : target_(std::move(target)) {
    const fs::path staged = StagedName(target_);
    fd_ = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) Fail("cannot write", staged);
}

StagedFile::~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(StagedName(target_).c_str());
}

void StagedFile::Append(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) Fail("cannot write", StagedName(target_), EBADF);
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("cannot write", StagedName(target_));
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    size_ += bytes.size();
    if (flushWorker_ && size_ - flushedAt_ >= flushStep_) {
        flushedAt_ = size_;
        // By name: the file may be closed, kept or renamed by the time the worker gets to it, and
        // then there is nothing to flush (the commit flushes it anyway).
        flushWorker_->Run([staged = StagedName(target_)] { FlushEarly(staged); });
    }
}

void StagedFile::FlushEvery(IoWorker& worker, std::uint64_t step) {
    flushWorker_ = &worker;
    flushStep_ = std::max<std::uint64_t>(step, 1);
    flushedAt_ = size_;
}

StagedWrites::~StagedWrites() {
    for (auto& target : staged_) {
        std::error_code ec;
        fs::remove(StagedName(target), ec);
    }
}

void StagedWrites::Add(const fs::path& target, std::uint64_t size) {
    if (std::find(staged_.begin(), staged_.end(), target) == staged_.end()) staged_.push_back(target);
    pendingBytes_ += size;
}

void StagedWrites::Write(const fs::path& target, std::span<const std::uint8_t> bytes) {
    WriteAllBytes(StagedName(target), bytes);
    Add(target, bytes.size());
}

void StagedWrites::Keep(StagedFile& file) {
    if (file.fd_ >= 0) {
        const int fd = file.fd_;
        file.fd_ = -1;
        if (::close(fd) != 0) Fail("cannot write", StagedName(file.target_));
    }
    file.kept_ = true;
    Add(file.target_, file.size_);
}

void StagedWrites::Commit() {
    if (staged_.empty()) return;
    std::size_t moved = 0;
    try {
        CommitBatch(staged_, moved);
    } catch (...) {
        // What was moved stays moved; the rest stays staged.
        staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(moved));
        throw;
    }
    staged_.clear();
    pendingBytes_ = 0;
}

std::shared_ptr<IoTask> StagedWrites::CommitOn(IoWorker& worker) {
    auto batch = std::move(staged_);
    staged_.clear();
    pendingBytes_ = 0;
    return worker.Run([batch = std::move(batch)] {
        std::size_t moved = 0;
        if (!batch.empty()) CommitBatch(batch, moved);
    });
}

void StagedWrites::RemoveLeftovers(const fs::path& folder) {
    std::error_code ec;
    const std::string suffix = Suffix;
    std::vector<fs::path> leftovers;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            leftovers.push_back(it->path());
        }
    }
    for (auto& path : leftovers) fs::remove(path, ec);
}

}  // namespace Platform::FileSystem
