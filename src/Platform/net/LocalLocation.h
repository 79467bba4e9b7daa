// LocalLocation: the locations the HTTP client reads without a network: "file://" + path and the
// in-package form "jar:file://" + package + "!/" + entry (a zip or directory package). The text
// after "file://" is the path as written: no host part, no percent-decoding, since the callers
// build these locations by plain concatenation. Repeated "/" inside an entry name the same entry,
// as they name the same file on disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/core/Bytes.h"

namespace Platform {

// For scheme tests: `prefix` in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// The error text of a body beyond a request's bound, shared by network and local reads.
std::string BodyTooLarge(std::uint64_t maxBytes);

struct LocalRead {
    bool ok = false;
    Platform::Bytes bytes;
    std::string error;  // empty when ok
};

class LocalLocation {
public:
    // True for "file://..." and "jar:file://..." (scheme letters in any case).
    static bool Is(const std::string& url);
    // A missing file, package or entry gives an error text in the style of "Couldn't open file X".
    // A file longer than maxBytes (when not 0) is refused before it is read.
    static LocalRead Read(const std::string& url, std::uint64_t maxBytes = 0);
};

}  // namespace Platform
