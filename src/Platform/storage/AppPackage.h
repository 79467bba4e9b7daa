// AppPackage: the installed app package, either a zip file or (for development) a directory with
// the same layout. assets/ holds the packaged files; res/ the built-in text resources, found by
// name without extension ("GameVersion" is res/GameVersion.json).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/storage/ZipFile.h"

namespace Platform {

class AppPackage {
public:
    // Nothing when the path is neither a directory nor a zip file.
    static std::unique_ptr<AppPackage> Open(const std::string& path);

    const std::string& Path() const { return path_; }
    bool IsZip() const { return zip_ != nullptr; }
    // Where the packaged files are: "jar:file://" + package + "!/assets" for a zip package, the
    // assets directory itself for a directory package.
    std::string AssetsLocation() const;

    bool HasEntry(const std::string& entry) const;
    // An entry by its path inside the package ("assets/updatever.txt"); nothing when absent.
    // Paths that would leave a directory package are refused (nothing).
    std::optional<Bytes> ReadEntry(const std::string& entry) const;
    // A built-in text resource by name without extension; nothing when absent.
    std::optional<std::string> TextResource(const std::string& name) const;

private:
    std::string path_;
    std::unique_ptr<ZipFile> zip_;
};

}  // namespace Platform
