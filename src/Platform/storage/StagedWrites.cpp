#include "Platform/storage/StagedWrites.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <system_error>

#include "Platform/storage/FileSystem.h"

namespace Platform::FileSystem {
namespace fs = std::filesystem;

namespace {
fs::path StagedName(const fs::path& target) {
    fs::path staged = target;
    staged += StagedWrites::Suffix;
    return staged;
}
}  // namespace

StagedWrites::~StagedWrites() {
    for (auto& target : staged_) {
        std::error_code ec;
        fs::remove(StagedName(target), ec);
    }
}

void StagedWrites::Write(const fs::path& target, std::span<const std::uint8_t> bytes) {
    WriteAllBytes(StagedName(target), bytes);
    if (std::find(staged_.begin(), staged_.end(), target) == staged_.end()) staged_.push_back(target);
    pendingBytes_ += bytes.size();
}

void StagedWrites::Commit() {
    if (staged_.empty()) return;
    // One flush makes every staged file's data durable before any of them gets its name.
    int fd = ::open(staged_.front().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw FileSystemError("cannot flush", staged_.front(), std::generic_category().message(error));
    }
    ::close(fd);
    std::set<fs::path> folders;
    std::size_t moved = 0;
    try {
        for (; moved < staged_.size(); ++moved) {
            Move(StagedName(staged_[moved]), staged_[moved]);
            folders.insert(staged_[moved].parent_path());
        }
    } catch (...) {
        // What was moved stays moved; the rest stays staged.
        staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(moved));
        throw;
    }
    staged_.clear();
    pendingBytes_ = 0;
    for (auto& folder : folders) SyncFolder(folder);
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
