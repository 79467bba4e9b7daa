// Bytes and text for tests that compare one with the other: the bytes of a text, and a file's
// bytes as a string exactly as stored (a leading byte-order mark kept).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/storage/FileSystem.h"

namespace TestSupport {

inline std::vector<std::uint8_t> BytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

// Throws Platform::FileSystemError naming the path when the file cannot be read.
inline std::string ReadFileToString(const std::filesystem::path& path) {
    const auto bytes = Platform::FileSystem::ReadAllBytes(path);
    return {bytes.begin(), bytes.end()};
}

}  // namespace TestSupport
