/*
 * Gives one way to read package contents whether a zip or a directory backs them. Open decides
 * which: zip_ is set for a zip and stays null for a directory, and the other methods branch on it.
 * TextResource only finds the entry's name and leaves the reading to ReadEntry.
 */
#include "Platform/storage/AppPackage.h"

#include <filesystem>

#include "Platform/storage/FileSystem.h"

namespace Platform {
namespace fs = std::filesystem;

std::unique_ptr<AppPackage> AppPackage::Open(const std::string& path) {
    auto pkg = std::unique_ptr<AppPackage>(new AppPackage());
    pkg->path_ = path;
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        return pkg;
    }
    // A missing path gets here too, since is_directory with an error code answers false instead of
    // throwing.
    pkg->zip_ = ZipFile::OpenFile(path);
    if (!pkg->zip_) return nullptr;
    return pkg;
}

std::string AppPackage::AssetsLocation() const {
    if (zip_) return "jar:file://" + path_ + "!/assets";
    return (fs::path(path_) / "assets").string();
}

// An entry path is relative and never climbs out of the package.
bool AppPackage::HasEntry(const std::string& entry) const {
    if (!FileSystem::IsSafeRelativeName(entry)) return false;
    if (zip_) return zip_->Has(entry);
    std::error_code ec;
    return fs::is_regular_file(fs::path(path_) / entry, ec);
}

std::optional<Bytes> AppPackage::ReadEntry(const std::string& entry) const {
    if (!FileSystem::IsSafeRelativeName(entry)) return std::nullopt;
    if (zip_) return zip_->Read(entry);
    const fs::path file = fs::path(path_) / entry;
    if (!FileSystem::Exists(file)) return std::nullopt;
    try {
        return FileSystem::ReadAllBytes(file);
    } catch (const FileSystemError&) {
        // The file can pass the check above and still fail to open or read; callers see that as
        // absent.
        return std::nullopt;
    }
}

std::optional<std::string> AppPackage::TextResource(const std::string& name) const {
    auto pick = [&](const std::string& entry) -> std::optional<std::string> {
        auto bytes = ReadEntry(entry);
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    };
    if (zip_) {
        for (auto& entry : zip_->Names()) {
            fs::path p(entry);
            // Only direct children of res match: "res/GameVersion.json" has parent "res" and stem
            // "GameVersion", while "res/a/GameVersion.json" has parent "res/a" and is passed over.
            if (p.parent_path() == "res" && p.stem() == name) return pick(entry);
        }
        return std::nullopt;
    }
    std::error_code ec;
    // Without a res folder the iterator starts at its end, so the loop is skipped.
    for (auto& item : fs::directory_iterator(fs::path(path_) / "res", ec)) {
        if (item.is_regular_file() && item.path().stem() == name) {
            return pick("res/" + item.path().filename().string());
        }
    }
    return std::nullopt;
}

}  // namespace Platform
