// Strict Base64 decoding. Whatever decodes encodes back to a text of the same length that decodes
// to the same bytes.
#include <cstdlib>
#include <string_view>

#include "Platform/crypto/Crypto.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> decoded;
    try {
        decoded = Platform::Base64Decode(text);
    } catch (const Platform::CryptoError&) {
        return 0;
    }
    const std::string again = Platform::Base64Encode(decoded);
    if (again.size() != text.size() || Platform::Base64Decode(again) != decoded) std::abort();
    return 0;
}
