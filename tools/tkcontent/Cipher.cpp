// MD5 and AES-128-CBC over OpenSSL EVP for the content tool. Whole buffers only; nothing streams.
#include "Cipher.h"

#include <openssl/evp.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace TkContent {

std::string Md5Hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 failed");
    }
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

Bytes EncipherArchive(std::span<const std::uint8_t> plain, std::span<const std::uint8_t> key32) {
    if (key32.size() != 32)
        throw std::runtime_error("the archive key must hold 32 bytes");
    if (plain.size() > static_cast<std::size_t>(INT_MAX - 16))
        throw std::runtime_error("archive too large to encipher");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key32.data(), key32.data() + 16) != 1) {
        throw std::runtime_error("AES set-up failed");
    }
    Bytes out(plain.size() + 16);
    int written = 0;
    int last = 0;
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &written, plain.data(), static_cast<int>(plain.size())) !=
            1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &last) != 1) {
        throw std::runtime_error("AES enciphering failed");
    }
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

}  // namespace TkContent
