// MetadataRegistry: the process-wide record of the supplementary metadata images that the game
// start registers before it loads code modules. An image names a module and the types whose
// metadata it supplies; the text format ("TKMETA1") is in docs/formats.md. Main thread only;
// images stay registered for the life of the process (ProcessState::ResetAll forgets them).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

enum class MetadataMode {
    Consistent,  // a module registers once; a second image for it is refused
    SuperSet,    // a second image for a module adds its types to those already registered
};

enum class MetadataResult {
    Ok,
    InvalidImage,       // no "TKMETA1" header, no module name, an empty line or invalid UTF-8
    AlreadyRegistered,  // Consistent mode only; the registry is unchanged
};

const char* MetadataResultName(MetadataResult result);

struct MetadataImage {
    std::string module;
    std::vector<std::string> types;  // in first-registered order, each once
};

class MetadataRegistry {
public:
    static MetadataResult Register(std::span<const std::uint8_t> bytes, MetadataMode mode);
    static std::optional<MetadataImage> Find(std::string_view module);
    // Parses an image without registering it; nullopt when it is not one.
    static std::optional<MetadataImage> Parse(std::span<const std::uint8_t> bytes);
};

}  // namespace Platform
