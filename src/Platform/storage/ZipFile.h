// ZipFile: read-only access to a zip file on disk or held in memory (libzip). Entries keep the
// zip's own order; folder entries are left out. Limits: no writing; an entry is read whole, and
// only when its claimed sizes are believable (see Read).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/core/Bytes.h"

namespace Platform {

class ZipFile {
public:
    ~ZipFile();
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    // Nothing when the file is missing or is no zip.
    static std::unique_ptr<ZipFile> OpenFile(const std::string& path);
    // Nothing when the bytes are no zip. The bytes are shared, not copied, and kept alive.
    static std::unique_ptr<ZipFile> OpenMemory(std::shared_ptr<const Bytes> bytes);

    // File entries in the zip's order.
    const std::vector<std::string>& Names() const { return names_; }
    bool Has(const std::string& name) const;
    // Entries inflating to more than this are refused: one is held whole in memory.
    static constexpr std::uint64_t kMaxEntryBytes = std::uint64_t{512} << 20;

    // Nothing when there is no such entry or it cannot be read (damaged data), or when its claimed
    // sizes are not believed: more compressed bytes than the archive holds, more than
    // kMaxEntryBytes, or more than its compression method can yield (a zip bomb). Nothing is
    // allocated for a refused entry. why, when given, receives the reason.
    std::optional<Bytes> Read(const std::string& name, std::string* why = nullptr) const;

private:
    struct Impl;
    explicit ZipFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::vector<std::string> names_;
};

}  // namespace Platform
