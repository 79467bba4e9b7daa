/*
 * Checks AESManager through its byte and string calls, comparing results with
 * Platform::Aes128CbcEncrypt and with fixed openssl vectors. Set takes one 32-byte array, the
 * first 16 bytes as key and the rest as IV; until then the TkSettings defaults apply. Byte calls
 * return raw cipher blocks, while string calls carry UTF-8 text and Base64.
 */
#include "Base/AES.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/core/ProcessState.h"
#include "Platform/crypto/Crypto.h"
#include "TkSettings.h"
#include "support/Bytes.h"

using TestSupport::BytesOf;

namespace {

// Key "ABCDEFGHIJKLMNOP", IV "abcdefghijklmnop"; the vectors below were made with
// openssl enc -aes-128-cbc -K 4142434445464748494a4b4c4d4e4f50 -iv 6162636465666768696a6b6c6d6e6f70
const std::vector<std::uint8_t> kKeyAndIv = BytesOf("ABCDEFGHIJKLMNOPabcdefghijklmnop");

// The key in force is process-wide state. Resetting before a test gives it the defaults, and
// resetting afterwards keeps its key from leaking into other suites.
class AESTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::ProcessState::ResetAll(); }
    void TearDown() override { Platform::ProcessState::ResetAll(); }
};

// ADD_FAILURE is reached only when Set returns normally, so a silent acceptance fails the test as
// surely as a wrong message does.
void ExpectSetFails(const std::vector<std::uint8_t>& data) {
    try {
        AESManager::Set(data);
        ADD_FAILURE() << "Set took " << data.size() << " bytes";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "AES Key or IV length must be 32 characters");
    }
}

}  // namespace

TEST_F(AESTest, DefaultsAreTheSettingsKeyAndIv) {
    const auto plain = BytesOf("under the defaults");
    const auto cipher = AESManager::Encrypt(plain);
    EXPECT_EQ(cipher, Platform::Aes128CbcEncrypt(plain, BytesOf(TkSettings::AesDefaultKey),
                                                 BytesOf(TkSettings::AesDefaultIv)));
    EXPECT_EQ(AESManager::Decrypt(cipher), plain);
}

TEST_F(AESTest, MatchesOpensslCommandLineAfterSet) {
    AESManager::Set(kKeyAndIv);
    // The text is 14 bytes, so two bytes of padding fill a single 16-byte block.
    const std::vector<std::uint8_t> expected = {0xd5, 0x86, 0xba, 0xd8, 0x14, 0xc2, 0x42, 0xf3,
                                                0xa4, 0x44, 0xa8, 0x7d, 0x09, 0x8f, 0x76, 0x99};
    EXPECT_EQ(AESManager::Encrypt(BytesOf("hello, archive")), expected);
    EXPECT_EQ(AESManager::Decrypt(expected), BytesOf("hello, archive"));

    // ... | openssl enc ... -base64 -A
    EXPECT_EQ(AESManager::Encrypt(std::string("h\xc3\xa9llo \xe2\x9c\x93")), "Jf/PESuLcgXJS94XFhHO8Q==");
    EXPECT_EQ(AESManager::Decrypt(std::string("Jf/PESuLcgXJS94XFhHO8Q==")), "h\xc3\xa9llo \xe2\x9c\x93");
    // Empty text still becomes one whole block of padding: 16 bytes, which Base64 writes as 24
    // characters.
    const std::string empty = AESManager::Encrypt(std::string());
    EXPECT_EQ(empty, "+hiYUiRRkp9WXVNQaqteqw==");
    EXPECT_EQ(empty.size(), 24u);
    EXPECT_EQ(AESManager::Decrypt(empty), "");
    // Enciphered bytes "A\xff" "B\xe2\x82": invalid UTF-8 comes back as U+FFFD.
    EXPECT_EQ(AESManager::Decrypt(std::string("v9S1cf9y+zSmZacKNBekow==")),
              "A\xef\xbf\xbd"
              "B\xef\xbf\xbd");
}

TEST_F(AESTest, EncipheredSizesAndExactRoundTrip) {
    // Padding adds between 1 and 16 bytes: 15 bytes grow to 16, but 16 bytes already need a second
    // block.
    const std::pair<std::size_t, std::size_t> sizes[] = {{0, 16},  {1, 16},  {15, 16},
                                                         {16, 32}, {17, 32}, {32, 48}};
    for (const auto& [plainSize, cipherSize] : sizes) {
        std::vector<std::uint8_t> plain(plainSize);
        // Counting from 1 makes the one-byte input 0x01, itself a valid padding byte; Decrypt must
        // strip just the padding that was added.
        for (std::size_t i = 0; i < plainSize; ++i) plain[i] = static_cast<std::uint8_t>(i + 1);
        const auto cipher = AESManager::Encrypt(plain);
        EXPECT_EQ(cipher.size(), cipherSize) << plainSize;
        EXPECT_EQ(AESManager::Decrypt(cipher), plain) << plainSize;
    }
}

TEST_F(AESTest, DecryptOfBadLengthsFails) {
    // Cipher text must be a non-empty multiple of 16 bytes; these are empty, one short and one
    // over.
    for (std::size_t size : {0u, 15u, 17u}) {
        EXPECT_THROW(AESManager::Decrypt(std::vector<std::uint8_t>(size, 7)), Platform::CryptoError) << size;
    }
}

TEST_F(AESTest, SetOfWrongLengthKeepsTheKeyInForce) {
    AESManager::Set(kKeyAndIv);
    // Enciphered before the refused calls, so deciphering it afterwards shows that none of them
    // touched the key or IV.
    const auto cipher = AESManager::Encrypt(BytesOf("kept"));
    ExpectSetFails(std::vector<std::uint8_t>(31, 0x11));
    ExpectSetFails(std::vector<std::uint8_t>(33, 0x22));
    ExpectSetFails({});
    EXPECT_EQ(AESManager::Decrypt(cipher), BytesOf("kept"));

    // Also before any key was in force: the defaults still apply afterwards.
    Platform::ProcessState::ResetAll();
    ExpectSetFails(std::vector<std::uint8_t>(31));
    EXPECT_EQ(AESManager::Encrypt(BytesOf("x")),
              Platform::Aes128CbcEncrypt(BytesOf("x"), BytesOf(TkSettings::AesDefaultKey),
                                         BytesOf(TkSettings::AesDefaultIv)));
}

TEST_F(AESTest, AnotherKeyDoesNotGiveBackThePlainBytes) {
    const auto plain = BytesOf("enciphered under the default key and IV");
    const auto cipher = AESManager::Encrypt(plain);
    AESManager::Set(kKeyAndIv);
    // Under a wrong key the padding can still check out by chance. Decrypt then returns bytes
    // instead of throwing, and those must differ from the original, so both outcomes pass.
    try {
        EXPECT_NE(AESManager::Decrypt(cipher), plain);
    } catch (const Platform::CryptoError&) {
        // the usual outcome: the padding does not check out
    }
}

TEST_F(AESTest, SetKeepsCopiesOfItsArgument) {
    std::vector<std::uint8_t> data = kKeyAndIv;
    AESManager::Set(data);
    const auto cipher = AESManager::Encrypt(BytesOf("copy"));
    // Had Set kept a reference to the caller's array, this overwrite would change the key and the
    // Decrypt below would fail.
    for (auto& b : data) b = 0;
    EXPECT_EQ(AESManager::Decrypt(cipher), BytesOf("copy"));
    EXPECT_EQ(cipher, Platform::Aes128CbcEncrypt(BytesOf("copy"), BytesOf("ABCDEFGHIJKLMNOP"),
                                                 BytesOf("abcdefghijklmnop")));
}

TEST_F(AESTest, DecryptOfInvalidBase64FailsBeforeDeciphering) {
    // In turn: characters outside the alphabet, a length that is no multiple of 4, and a space
    // between the two closing "=" of an otherwise valid text.
    for (const char* bad : {"not base64!", "Zg=", "+hiYUiRRkp9WXVNQaqteqw= ="}) {
        EXPECT_THROW(AESManager::Decrypt(std::string(bad)), Platform::CryptoError) << bad;
    }
}
