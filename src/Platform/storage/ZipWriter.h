// ZipWriter: writes a new zip file whose entries keep the order in which they were added (libzip).
// The content tool makes archives and app packages with it. Every entry carries the same fixed
// time, so the same content gives the same bytes. Limits: the whole zip is written when
// Close() runs; entries are held in memory until then; an existing file at the path is replaced.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "Platform/core/Bytes.h"

namespace Platform {

class ZipWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ZipWriter {
public:
    // Throws ZipWriteError when the file cannot be created.
    explicit ZipWriter(const std::string& path);
    ~ZipWriter();  // discards an unclosed zip: no half-written file is left
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds an entry (deflated); throws ZipWriteError on a duplicate or invalid name.
    void Add(const std::string& entry, Bytes bytes);
    void Add(const std::string& entry, const std::string& text) {
        Add(entry, Bytes(text.begin(), text.end()));
    }
    // Writes the zip; throws ZipWriteError on failure.
    void Close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Platform
