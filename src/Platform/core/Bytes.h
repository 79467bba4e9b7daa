// Byte arrays as the whole runtime passes them: owned (Bytes) or viewed (ByteSpan).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace Platform {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

}  // namespace Platform
