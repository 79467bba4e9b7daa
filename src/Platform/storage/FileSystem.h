// FileSystem: the file operations the launcher and the console need, over std::filesystem and
// POSIX. Failures throw FileSystemError naming the path and the operating system's reason.
// Texts are bytes as stored (UTF-8 expected); only a leading UTF-8 byte-order mark is dropped when
// text is read. Writers do not create missing parent folders: CreateDirectory does that.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

class FileSystemError : public std::runtime_error {
public:
    FileSystemError(const std::string& what, const std::filesystem::path& path, const std::string& reason);
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

namespace FileSystem {

using Path = std::filesystem::path;

// True for an existing regular file (a folder is not a file); never throws.
bool Exists(const Path& path);
bool DirectoryExists(const Path& path);

std::string ReadAllText(const Path& path);
std::vector<std::uint8_t> ReadAllBytes(const Path& path);
// The first line without its ending ("\n", "\r\n" or "\r"); none for an empty file.
std::optional<std::string> ReadFirstLine(const Path& path);

// Create or replace the file; a symbolic link in its place is an error, not followed.
void WriteAllText(const Path& path, std::string_view text);
void WriteAllBytes(const Path& path, std::span<const std::uint8_t> bytes);
// Writes beside the file under a temporary name, flushes it to disk and renames it into place, so
// a reader (or a crash) sees either the old content or the new, never a part.
void WriteAllBytesAtomic(const Path& path, std::span<const std::uint8_t> bytes);
// Makes the names in a folder (new files, renames) durable; best effort, never throws.
void SyncFolder(const Path& folder);
// Makes the data of each file durable, and only theirs (a flush of the whole file system would
// also wait for every other program's writes): writeback of all of them is started first, then
// they are waited for side by side, so they share journal commits. Throws FileSystemError naming
// the first file that failed; every file is waited for all the same.
void FlushFiles(std::span<const Path> files);
// Starts writing the file's data back to disk without waiting for it, so a later FlushFiles finds
// little left to do. A hint: a file that cannot be opened is passed over.
void StartWriteback(const Path& path);
// Flushes the file's data if it is there (fdatasync); a missing file or a failure is left to the
// flush that counts. For a file that grows: what is flushed early, a later flush need not wait for.
void FlushEarly(const Path& path);
// Appends each line followed by "\n"; creates the file when missing.
void AppendLines(const Path& path, std::span<const std::string> lines);

// Replaces an existing destination.
void Copy(const Path& from, const Path& to);
// Renames, replacing an existing destination; falls back to copy and delete across devices.
void Move(const Path& from, const Path& to);
// Removes a file; a missing file is not an error.
void Delete(const Path& path);
// Creates the folder and its missing parents; an existing folder is not an error.
void CreateDirectory(const Path& path);

// A file opened for appending: writing continues after its existing bytes. Created when missing.
class AppendFile {
public:
    explicit AppendFile(const Path& path);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Bytes in the file: its length when opened plus everything written since.
    std::int64_t Length() const { return length_; }
    void Write(std::span<const std::uint8_t> bytes);
    // Closing twice is harmless.
    void Close();

private:
    Path path_;
    int fd_ = -1;
    std::int64_t length_ = 0;
};

// The longest name of one folder entry, and the longest path, the operating system takes.
inline constexpr std::size_t kMaxSegmentBytes = 255;
inline constexpr std::size_t kMaxPathBytes = 4095;

// A name taken from outside (a manifest, a list, a server) that may be joined below a folder:
// not empty, relative, no ".." segment, no backslash, no NUL, no drive prefix such as "C:", no
// segment longer than kMaxSegmentBytes and no more than kMaxPathBytes in all.
bool IsSafeRelativeName(std::string_view name);
// A value that becomes one folder or file name: a safe name without "/" that is not ".".
bool IsSafeSegment(std::string_view segment);
// root + "/" + name when the name is safe, the whole stays within kMaxPathBytes, and no part of it
// that exists below the root is a symbolic link (the root itself may be one); else none.
std::optional<std::string> ResolveInside(const std::string& root, std::string_view name);

}  // namespace FileSystem
}  // namespace Platform
