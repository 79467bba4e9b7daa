// AESManager: the archive cipher. AES-128-CBC with PKCS#7 over whole byte arrays under one
// process-wide active key and IV; the built-in defaults serve until the first Set. The text forms
// (Base64 outside, UTF-8 inside) are for the game code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/core/ProcessState.h"

class AESManager {
public:
    AESManager() = default;

    // Every failure below throws Platform::CryptoError (a std::runtime_error).

    // Installs copies of bytes 0-15 as the active key and 16-31 as the active IV. Any other length
    // fails and leaves the active key and IV as they were.
    static void Set(const std::vector<std::uint8_t>& data);

    // Decrypt fails on a length that is not a positive multiple of 16 and on bad padding.
    static std::vector<std::uint8_t> Encrypt(const std::vector<std::uint8_t>& plainBytes);
    static std::vector<std::uint8_t> Decrypt(const std::vector<std::uint8_t>& encryptedBytes);
    // Deciphers in the bytes' own memory, for a caller done with the enciphered form.
    static void DecryptInPlace(std::vector<std::uint8_t>& bytes);
    // Base64 of the enciphered UTF-8 bytes.
    static std::string Encrypt(const std::string& plainText);
    // Invalid Base64 throws before anything is deciphered; invalid UTF-8 becomes U+FFFD.
    static std::string Decrypt(const std::string& encryptedText);

private:
    static void SelectKey();

    static const std::vector<std::uint8_t> Key;
    static const std::vector<std::uint8_t> IV;
    static std::optional<std::vector<std::uint8_t>> FK;
    static std::optional<std::vector<std::uint8_t>> FI;
    // Forgets the active key and IV, as at process start.
    static const Platform::ProcessState::Registrar resetRegistrar_;
};
