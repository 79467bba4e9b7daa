// FileSystem adapter: file operations over POSIX descriptors (for flushing to disk and the
// operating system's error reasons) and std::filesystem (folders, copies).
// Limits: Linux; files are read whole into memory.
#include "Platform/storage/FileSystem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>
#include <thread>

namespace Platform {
namespace fs = std::filesystem;

FileSystemError::FileSystemError(const std::string& what, const fs::path& path, const std::string& reason)
    : std::runtime_error(what + " '" + path.string() + "': " + reason), path_(path) {}

namespace FileSystem {
namespace {

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23;  // Linux 5.14; older kernels answer EINVAL
#endif

std::string Reason(int error) {
    return std::system_category().message(error);
}

[[noreturn]] void Fail(const std::string& what, const Path& path, int error = errno) {
    throw FileSystemError(what, path, Reason(error));
}

class Descriptor {
public:
    Descriptor(const Path& path, int flags, const char* what)
        : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0666)) {
        if (fd_ < 0) Fail(what, path);
    }
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // Closing reports what a deferred write error left behind.
    void Close(const Path& path) {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) Fail("cannot write", path);
    }

private:
    int fd_;
};

void WriteFully(int fd, const std::uint8_t* data, std::size_t size, const Path& path) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("cannot write", path);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The length of a file opened for reading; a folder is refused.
std::size_t ReadableLength(const Descriptor& file, const Path& path) {
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) Fail("cannot read", path);
    if (S_ISDIR(info.st_mode)) Fail("cannot read", path, EISDIR);
    return info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

// Sizes an empty buffer for a read of `size` bytes. A large one has its pages made present in one
// call before anything touches them: one fault per 4 KiB page cost 60 ms for 64 MiB here, the
// one call half of that. (Huge pages were cheaper still in isolation, but their first touch can
// wait for the kernel to compact memory, and did, in the launcher.) Kernels without the call
// refuse it and the pages fault in as before.
template <class Out>
void SizeForRead(Out& out, std::size_t size) {
    constexpr std::size_t kLarge = std::size_t{1} << 20;
    if (size >= kLarge) {
        out.reserve(size);
        auto* first = static_cast<unsigned char*>(static_cast<void*>(out.data()));
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t skip = (page - reinterpret_cast<std::uintptr_t>(first) % page) % page;
        const std::size_t length = size > skip ? (size - skip) / page * page : 0;
        if (length > 0) (void)::madvise(first + skip, length, kPopulateWrite);
    }
    out.resize(size);
}

// The whole file, read straight into the result sized from the file's length; a file that grows
// meanwhile is read to its new end.
template <class Out>
Out ReadWhole(const Path& path) {
    Descriptor file(path, O_RDONLY, "cannot read");
    Out out;
    SizeForRead(out, ReadableLength(file, path));
    std::size_t used = 0;
    char more[65536];
    for (;;) {
        const bool inPlace = used < out.size();
        ssize_t n = inPlace ? ::read(file.Get(), out.data() + used, out.size() - used)
                            : ::read(file.Get(), more, sizeof more);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("cannot read", path);
        }
        if (n == 0) break;
        if (!inPlace) out.insert(out.end(), more, more + n);
        used += static_cast<std::size_t>(n);
    }
    out.resize(used);
    return out;
}

// Reads until the end, or until stop(bytes so far) says enough.
template <class Stop>
std::string ReadUntil(const Path& path, Stop stop) {
    Descriptor file(path, O_RDONLY, "cannot read");
    ReadableLength(file, path);
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("cannot read", path);
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (stop(out)) break;
    }
    return out;
}

void DropByteOrderMark(std::string& text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void WriteFile(const Path& path, std::span<const std::uint8_t> bytes) {
    // A link in the file's place is not written through.
    Descriptor file(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, "cannot write");
    WriteFully(file.Get(), bytes.data(), bytes.size(), path);
    file.Close(path);
}

}  // namespace

bool Exists(const Path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool DirectoryExists(const Path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::string ReadAllText(const Path& path) {
    auto text = ReadWhole<std::string>(path);
    DropByteOrderMark(text);
    return text;
}

std::vector<std::uint8_t> ReadAllBytes(const Path& path) {
    return ReadWhole<std::vector<std::uint8_t>>(path);
}

std::optional<std::string> ReadFirstLine(const Path& path) {
    auto text =
        ReadUntil(path, [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; });
    DropByteOrderMark(text);
    if (text.empty()) return std::nullopt;
    return text.substr(0, text.find_first_of("\r\n"));
}

void WriteAllText(const Path& path, std::string_view text) {
    WriteFile(path, AsBytes(text));
}

void WriteAllBytes(const Path& path, std::span<const std::uint8_t> bytes) {
    WriteFile(path, bytes);
}

void WriteAllBytesAtomic(const Path& path, std::span<const std::uint8_t> bytes) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    Path temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = path;
        temp += ".tmp" + std::to_string(random() % 1000000000);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100)) Fail("cannot write", path);
    }
    try {
        // Errors name the file the caller asked for; the temporary name is ours.
        WriteFully(fd, bytes.data(), bytes.size(), path);
        if (::fsync(fd) != 0) Fail("cannot write", path);
        int closed = ::close(fd);
        fd = -1;
        if (closed != 0) Fail("cannot write", path);
        if (::rename(temp.c_str(), path.c_str()) != 0) Fail("cannot replace", path);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    SyncFolder(path.parent_path());
}

void SyncFolder(const Path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the renames are done; only their durability across a power cut is weaker
    ::fsync(fd);
    ::close(fd);
}

namespace {
// A hint on a file by name: one that cannot be opened (moved on, removed) is passed over, and
// what the call answers is left to the flush that counts.
template <class Hint>
void HintFile(const Path& path, Hint hint) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)hint(fd);
    ::close(fd);
}
}  // namespace

void StartWriteback(const Path& path) {
    HintFile(path, [](int fd) { return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); });
}

void FlushEarly(const Path& path) {
    HintFile(path, [](int fd) { return ::fdatasync(fd); });
}

void FlushFiles(std::span<const Path> files) {
    std::vector<int> fds(files.size(), -1);
    std::vector<int> errors(files.size(), 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        fds[i] = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fds[i] < 0) {
            errors[i] = errno;
        } else {
            ::sync_file_range(fds[i], 0, 0, SYNC_FILE_RANGE_WRITE);
        }
    }
    // One fdatasync after another costs a journal commit each (200 files: most of a second).
    // So a few threads first wait side by side until every file's data is written, and only then
    // flush them: the first flush commits what the writes recorded for all of them, and the
    // others find little or nothing left to commit.
    const std::size_t lanes = std::min<std::size_t>(files.size(), 16);
    auto sideBySide = [&](auto step) {
        std::vector<std::thread> workers;
        workers.reserve(lanes);
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            workers.emplace_back([&, lane] {
                for (std::size_t i = lane; i < fds.size(); i += lanes) {
                    if (fds[i] >= 0 && errors[i] == 0 && step(fds[i]) != 0) errors[i] = errno;
                }
            });
        }
        for (auto& worker : workers) worker.join();
    };
    sideBySide([](int fd) {
        return ::sync_file_range(
            fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    });
    sideBySide([](int fd) { return ::fdatasync(fd); });
    for (int fd : fds) {
        if (fd >= 0) ::close(fd);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (errors[i] != 0) Fail("cannot flush", files[i], errors[i]);
    }
}

void AppendLines(const Path& path, std::span<const std::string> lines) {
    std::string text;
    for (auto& line : lines) {
        text += line;
        text += '\n';
    }
    Descriptor file(path, O_WRONLY | O_CREAT | O_APPEND, "cannot append to");
    WriteFully(file.Get(), AsBytes(text).data(), text.size(), path);
    file.Close(path);
}

void Copy(const Path& from, const Path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) throw FileSystemError("cannot copy '" + from.string() + "' to", to, ec.message());
}

void Move(const Path& from, const Path& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return;
    if (errno != EXDEV) throw FileSystemError("cannot move '" + from.string() + "' to", to, Reason(errno));
    Copy(from, to);
    Delete(from);
}

void Delete(const Path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail("cannot delete", path);
}

void CreateDirectory(const Path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) throw FileSystemError("cannot create folder", path, ec.message());
    if (!fs::is_directory(path, ec)) throw FileSystemError("cannot create folder", path, Reason(EEXIST));
}

AppendFile::AppendFile(const Path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) Fail("cannot append to", path);
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        int error = errno;
        ::close(fd_);
        fd_ = -1;
        Fail("cannot append to", path, error);
    }
    length_ = info.st_size;
}

AppendFile::~AppendFile() {
    if (fd_ >= 0) ::close(fd_);
}

void AppendFile::Write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) throw FileSystemError("cannot write to closed file", path_, Reason(EBADF));
    WriteFully(fd_, bytes.data(), bytes.size(), path_);
    length_ += static_cast<std::int64_t>(bytes.size());
}

void AppendFile::Close() {
    if (fd_ < 0) return;
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("cannot write", path_);
}

bool IsSafeRelativeName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.size() > kMaxPathBytes) return false;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        const auto segment = name.substr(start, end - start);
        if (segment == ".." || segment.size() > kMaxSegmentBytes) return false;
        start = end + 1;
    }
    return true;
}

bool IsSafeSegment(std::string_view segment) {
    return IsSafeRelativeName(segment) && segment.find('/') == std::string_view::npos && segment != ".";
}

std::optional<std::string> ResolveInside(const std::string& root, std::string_view name) {
    if (!IsSafeRelativeName(name)) return std::nullopt;
    std::string path = root.empty() || root.back() == '/' ? root : root + "/";
    const std::size_t rootLength = path.size();
    path += name;
    if (path.size() > kMaxPathBytes) return std::nullopt;
    // Each part that exists below the root must be no link: a folder link would carry writes out.
    for (std::size_t end = rootLength; end <= path.size(); ++end) {
        if (end != path.size() && path[end] != '/') continue;
        if (end == rootLength) continue;
        struct stat st {};
        const std::string prefix = path.substr(0, end);
        if (::lstat(prefix.c_str(), &st) != 0) break;  // what does not exist yet is made here
        if (S_ISLNK(st.st_mode)) return std::nullopt;
    }
    return path;
}

}  // namespace FileSystem
}  // namespace Platform
