#include "Platform/core/Utf8.h"

#include <utf8.h>

#include <iterator>

namespace Platform {

bool IsValidUtf8(std::string_view text) {
    return utf8::is_valid(text.begin(), text.end());
}

std::string DecodeUtf8(ByteSpan bytes) {
    std::string text;
    text.reserve(bytes.size());
    utf8::replace_invalid(bytes.begin(), bytes.end(), std::back_inserter(text));
    return text;
}

}  // namespace Platform
