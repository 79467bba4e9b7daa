// AES-128-CBC deciphering with its padding check, into a copy and in place. The input is the key
// (16 bytes), the IV (16 bytes) and the enciphered bytes. Both forms agree on every input, and
// what deciphers enciphers back to the same bytes.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "Platform/crypto/Crypto.h"

namespace {

template <class Fn>
std::optional<std::vector<std::uint8_t>> Attempt(Fn&& fn) {
    try {
        return fn();
    } catch (const Platform::CryptoError&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
    if (size < 32) return 0;
    const Platform::ByteSpan key(data, 16);
    const Platform::ByteSpan iv(data + 16, 16);
    const Platform::ByteSpan cipher(data + 32, size - 32);
    const auto copied = Attempt([&] { return Platform::Aes128CbcDecrypt(cipher, key, iv); });
    const auto inPlace = Attempt([&] {
        std::vector<std::uint8_t> bytes(cipher.begin(), cipher.end());
        Platform::Aes128CbcDecryptInPlace(bytes, key, iv);
        return bytes;
    });
    if (copied != inPlace) std::abort();
    if (copied) {
        const auto again = Platform::Aes128CbcEncrypt(*copied, key, iv);
        if (!std::equal(again.begin(), again.end(), cipher.begin(), cipher.end())) std::abort();
    }
    return 0;
}
