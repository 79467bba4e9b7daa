// Crypto: MD5 digests, Base64, UTF-8 decoding with U+FFFD, and AES-128-CBC with PKCS#7 over whole
// byte arrays. Backed by OpenSSL's EVP layer (libcrypto); only Crypto.cpp sees it.
// Limits: AES keys and IVs are exactly 16 bytes; nothing here streams a cipher, archives are
// deciphered whole in memory. Cipher and codec failures throw CryptoError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/core/Bytes.h"

namespace Platform {

// A cipher or codec failure; what() carries OpenSSL's own error text where it has one.
class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// MD5 digests as 32 lower-case hexadecimal digits.
std::string Md5Hex(ByteSpan bytes);
std::string Md5Hex(std::string_view text);
// Streams the file; throws std::runtime_error (with the path and the system's reason) when it
// cannot be read.
std::string Md5FileHex(const std::filesystem::path& path);
// Digests are published in either case; compare them without folding anything but ASCII letters.
bool HexEquals(std::string_view a, std::string_view b);

// An MD5 digest fed piece by piece, so a download can hash bytes as it writes them.
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(Md5Stream&&) noexcept;
    Md5Stream& operator=(Md5Stream&&) noexcept;
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;

    void Update(ByteSpan bytes);
    void Update(std::string_view text);
    // Feeds `bytes` on a helper thread while `alongside` runs on this one, and returns once both
    // are done (rethrowing what either threw): a download hashes a chunk while it writes it. A
    // small piece, or one given while the helper is taken, is hashed here before `alongside` runs.
    // `alongside` may read `bytes` but not change them.
    void UpdateAlongside(ByteSpan bytes, const std::function<void()>& alongside);
    // The digest of everything fed so far; the stream then starts over empty.
    std::string FinalHex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Standard alphabet, '=' padding, no line breaks.
std::string Base64Encode(ByteSpan bytes);
// Strict: no whitespace, length a multiple of 4, '=' only as the last one or two characters.
std::vector<std::uint8_t> Base64Decode(std::string_view text);

// AES-128-CBC with PKCS#7 padding; key and iv must hold 16 bytes each.
// n plain bytes give 16 * (n / 16 + 1) enciphered bytes.
std::vector<std::uint8_t> Aes128CbcEncrypt(ByteSpan plain, ByteSpan key, ByteSpan iv);
// Deciphers straight into the result: only the input and the result live at once. Fails on a
// length that is not a positive multiple of 16 and on invalid padding (a wrong key, nearly always).
std::vector<std::uint8_t> Aes128CbcDecrypt(ByteSpan cipher, ByteSpan key, ByteSpan iv);
// The same in the bytes' own memory, for a caller that no longer needs the enciphered form: no
// second buffer, no page faults of a fresh one. Fails as Aes128CbcDecrypt does; after a padding
// failure the bytes are garbage.
void Aes128CbcDecryptInPlace(std::vector<std::uint8_t>& bytes, ByteSpan key, ByteSpan iv);

}  // namespace Platform
