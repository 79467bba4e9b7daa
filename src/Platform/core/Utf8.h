// UTF-8 checks and repair for texts that arrive as bytes (HTTP bodies, archive entries, metadata
// images). Backed by utfcpp; only Utf8.cpp sees it.
#pragma once

#include <string>
#include <string_view>

#include "Platform/core/Bytes.h"

namespace Platform {

bool IsValidUtf8(std::string_view text);

// The text of UTF-8 bytes, every invalid sequence replaced by U+FFFD. A byte-order mark is kept.
std::string DecodeUtf8(ByteSpan bytes);

}  // namespace Platform
