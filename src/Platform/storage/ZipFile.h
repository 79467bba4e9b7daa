// ZipFile: read-only access to a zip file on disk or held in memory (libzip). Entries keep the
// zip's own order; folder entries are left out. Limits: no writing; an entry is read whole.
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
    // Nothing when there is no such entry or it cannot be read (damaged data).
    std::optional<Bytes> Read(const std::string& name) const;

private:
    struct Impl;
    explicit ZipFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    std::vector<std::string> names_;
};

}  // namespace Platform
