/*
 * Reads local URLs into memory and reports a failure as a LocalRead whose ok stays false. Read
 * picks the reader by prefix: a plain path goes to ReadFile, an in-package location to
 * ReadPackageEntry, which splits the URL and asks the package for the entry. The size bound acts
 * at different points: ReadFile compares the size on disk first, while Read measures a package
 * entry once its bytes are in memory.
 */
#include "Platform/net/LocalLocation.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Platform/host/Application.h"
#include "Platform/storage/AppPackage.h"
#include "Platform/storage/FileSystem.h"

namespace Platform {
namespace {
constexpr std::string_view kFile = "file://";
constexpr std::string_view kJar = "jar:file://";

LocalRead Failure(std::string error) {
    LocalRead r;
    r.error = std::move(error);
    return r;
}

LocalRead ReadFile(const std::string& path, std::uint64_t maxBytes) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
        return Failure("Couldn't open file " + path);
    }
    // On failure file_size returns the largest possible value, which would pass for a huge file;
    // the test of ec lets such a file go on to the read instead. With a bound of 100, a file of
    // 100 bytes is read and one of 101 is refused.
    if (maxBytes > 0 && std::filesystem::file_size(path, ec) > maxBytes && !ec) {
        return Failure(BodyTooLarge(maxBytes) + ": " + path);
    }
    LocalRead r;
    try {
        r.bytes = FileSystem::ReadAllBytes(path);
    } catch (const FileSystemError&) {
        return Failure("Couldn't read file " + path);
    }
    r.ok = true;
    return r;
}

// For "//img///a.png", unique leaves "/img/a.png" and the last erase gives "img/a.png". Removing
// one leading slash is enough because runs are already collapsed.
std::string CollapseSlashes(std::string entry) {
    auto last = std::unique(entry.begin(), entry.end(), [](char a, char b) { return a == '/' && b == '/'; });
    entry.erase(last, entry.end());
    if (!entry.empty() && entry.front() == '/') entry.erase(0, 1);
    return entry;
}

LocalRead ReadPackageEntry(const std::string& url) {
    const std::string rest = url.substr(kJar.size());
    // The first "!/" divides the two names: "/p/a.zip!/x/y" gives package "/p/a.zip" and entry
    // "x/y".
    const auto bang = rest.find("!/");
    if (bang == std::string::npos) return Failure("Malformed in-package location " + url);
    const std::string packagePath = rest.substr(0, bang);
    const std::string entry = CollapseSlashes(rest.substr(bang + 2));
    // The application's own package is open already; another one is opened for this read.
    const AppPackage* package = nullptr;
    // Keeps a package opened here alive until the entry is read; the plain pointer above owns
    // nothing.
    std::unique_ptr<AppPackage> opened;
    if (auto* app = Application::CurrentOrNull();
        app && app->Package() && app->Package()->Path() == packagePath) {
        package = app->Package();
    } else {
        opened = AppPackage::Open(packagePath);
        if (!opened) return Failure("Couldn't open package " + packagePath);
        package = opened.get();
    }
    auto bytes = package->ReadEntry(entry);
    if (!bytes) return Failure("Couldn't open file " + entry + " in package " + packagePath);
    LocalRead r;
    r.ok = true;
    r.bytes = std::move(*bytes);
    return r;
}
}  // namespace

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // The size test comes first because std::equal reads as many characters of text as prefix has.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char p, char c) { return p == std::tolower(static_cast<unsigned char>(c)); });
}

bool LocalLocation::Is(const std::string& url) {
    return StartsWithNoCase(url, kFile) || StartsWithNoCase(url, kJar);
}

std::string BodyTooLarge(std::uint64_t maxBytes) {
    return "The body is longer than the bound of " + std::to_string(maxBytes) + " bytes";
}

LocalRead LocalLocation::Read(const std::string& url, std::uint64_t maxBytes) {
    if (StartsWithNoCase(url, kJar)) {
        LocalRead r = ReadPackageEntry(url);
        if (r.ok && maxBytes > 0 && r.bytes.size() > maxBytes)
            return Failure(BodyTooLarge(maxBytes) + ": " + url);
        return r;
    }
    if (StartsWithNoCase(url, kFile)) return ReadFile(url.substr(kFile.size()), maxBytes);
    return Failure("Not a local location: " + url);
}

}  // namespace Platform
