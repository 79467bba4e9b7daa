#include "Base/AES.h"

#include <string_view>
#include <utility>

#include "Platform/core/Utf8.h"
#include "Platform/crypto/Crypto.h"
#include "TkSettings.h"

namespace {

constexpr std::size_t kHalf = 16;

consteval bool Is16Bytes(std::string_view text) {
    return text.size() == kHalf;
}
static_assert(Is16Bytes(TkSettings::AesDefaultKey), "AesDefaultKey must be 16 ASCII characters");
static_assert(Is16Bytes(TkSettings::AesDefaultIv), "AesDefaultIv must be 16 ASCII characters");

std::vector<std::uint8_t> Utf8Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace

const std::vector<std::uint8_t> AESManager::Key = Utf8Bytes(TkSettings::AesDefaultKey);
const std::vector<std::uint8_t> AESManager::IV = Utf8Bytes(TkSettings::AesDefaultIv);
std::optional<std::vector<std::uint8_t>> AESManager::FK;
std::optional<std::vector<std::uint8_t>> AESManager::FI;

void AESManager::Set(const std::vector<std::uint8_t>& data) {
    if (data.size() != 2 * kHalf) throw Platform::CryptoError("AES Key or IV length must be 32 characters");
    std::vector<std::uint8_t> key(data.begin(), data.begin() + kHalf);
    std::vector<std::uint8_t> iv(data.begin() + kHalf, data.end());
    FK = std::move(key);
    FI = std::move(iv);
}

void AESManager::SelectKey() {
    if (!FK) FK = Key;
    if (!FI) FI = IV;
}

std::vector<std::uint8_t> AESManager::Encrypt(const std::vector<std::uint8_t>& plainBytes) {
    SelectKey();
    return Platform::Aes128CbcEncrypt(plainBytes, *FK, *FI);
}

std::vector<std::uint8_t> AESManager::Decrypt(const std::vector<std::uint8_t>& encryptedBytes) {
    SelectKey();
    return Platform::Aes128CbcDecrypt(encryptedBytes, *FK, *FI);
}

void AESManager::DecryptInPlace(std::vector<std::uint8_t>& bytes) {
    SelectKey();
    Platform::Aes128CbcDecryptInPlace(bytes, *FK, *FI);
}

std::string AESManager::Encrypt(const std::string& plainText) {
    return Platform::Base64Encode(Encrypt(std::vector<std::uint8_t>(plainText.begin(), plainText.end())));
}

std::string AESManager::Decrypt(const std::string& encryptedText) {
    return Platform::DecodeUtf8(Decrypt(Platform::Base64Decode(encryptedText)));
}

const Platform::ProcessState::Registrar AESManager::resetRegistrar_{"cipher key", [] {
                                                                        FK.reset();
                                                                        FI.reset();
                                                                    }};
