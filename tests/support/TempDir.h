// A fresh folder under the system temporary folder, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace TestSupport {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string Str() const { return path_.string(); }
    // Writes a file below the folder (creating parent folders) and returns its path.
    std::filesystem::path Write(std::string_view relative, std::string_view content) const;
    // The file's bytes as stored; throws Platform::FileSystemError when it cannot be read.
    std::string Read(std::string_view relative) const;

private:
    std::filesystem::path path_;
};

}  // namespace TestSupport
