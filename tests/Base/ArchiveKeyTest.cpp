/*
 * Checks how an archive key is made from a 16-byte date and put in force. MakeArchiveKey sets the
 * date between two fixed texts and masks the 32 bytes with XOR; InstallArchiveKey makes the result
 * AESManager's key and IV. That state is process-wide, so the fixture resets it around each test.
 */
#include "Base/ArchiveKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/AES.h"
#include "Platform/core/ProcessState.h"
#include "Platform/crypto/Crypto.h"
#include "Platform/storage/FileSystem.h"
#include "TkSettings.h"
#include "support/Bytes.h"

using TestSupport::BytesOf;

namespace {

class ArchiveKeyTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::ProcessState::ResetAll(); }
    void TearDown() override { Platform::ProcessState::ResetAll(); }
};

}  // namespace

TEST_F(ArchiveKeyTest, ChangeBytesMasksInPlaceAndReturnsTheSameArray) {
    std::vector<std::uint8_t> bytes = {0x00, 0x5a, 0xff, 0x12};
    // Both the vector's address and its buffer are compared, so returning an equal copy or
    // reallocating would fail.
    const std::uint8_t* storage = bytes.data();
    std::vector<std::uint8_t>& result = ChangeBytes(bytes, 0x5a);
    EXPECT_EQ(&result, &bytes);
    EXPECT_EQ(result.data(), storage);
    // Each byte is XORed with the mask: 0x5a ^ 0x5a = 0x00, 0xff ^ 0x5a = 0xa5, 0x12 ^ 0x5a =
    // 0x48. The same mask applied again restores the bytes, and mask 0 changes nothing.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x5a, 0x00, 0xa5, 0x48}));
    ChangeBytes(bytes, 0x5a);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x5a, 0xff, 0x12}));
    ChangeBytes(bytes, 0);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x5a, 0xff, 0x12}));
    std::vector<std::uint8_t> empty;
    EXPECT_TRUE(ChangeBytes(empty, 0xff).empty());
}

TEST_F(ArchiveKeyTest, KeyIsTheMaskedTextAroundTheDate) {
    const std::string date = "2026010100000000";
    auto key = MakeArchiveKey(date);
    ASSERT_EQ(key.size(), 32u);
    // XOR undoes itself, so masking the key a second time uncovers the joined text.
    ChangeBytes(key, static_cast<std::uint8_t>(TkSettings::ArchiveKeyMask));
    EXPECT_EQ(std::string(key.begin(), key.end()),
              std::string(TkSettings::ArchiveKeyLeading) + date + TkSettings::ArchiveKeyTrailing);
    EXPECT_NE(MakeArchiveKey("2026010100000001"), MakeArchiveKey(date));
}

// The fixture was enciphered by the publisher's route, with the example settings:
// openssl enc -aes-128-cbc -K <bytes 0-15> -iv <bytes 16-31> of the archive key for its date.
TEST_F(ArchiveKeyTest, InstalledKeyDeciphersWhatOpensslEnciphered) {
    // All three settings enter the key, so with other values the stored file could not be
    // deciphered and the test is skipped.
    if (std::string_view(TkSettings::ArchiveKeyLeading) != "tkLead01" ||
        std::string_view(TkSettings::ArchiveKeyTrailing) != "tkTrail1" || TkSettings::ArchiveKeyMask != 90) {
        GTEST_SKIP() << "the fixture belongs to the example settings";
    }
    const std::string fixture = TK_SOURCE_DIR "/tests/fixtures/crypto/archive-2026010100000000.bin";
    ASSERT_TRUE(Platform::FileSystem::Exists(fixture));
    const std::vector<std::uint8_t> archive = Platform::FileSystem::ReadAllBytes(fixture);
    InstallArchiveKey(std::string("2026010100000000"));
    EXPECT_EQ(AESManager::Decrypt(archive), BytesOf("archive key fixture\n"));
}

TEST_F(ArchiveKeyTest, DateOfWrongLengthFailsAndKeepsTheKey) {
    InstallArchiveKey(std::string("2026010100000000"));
    const auto cipher = AESManager::Encrypt(BytesOf("still here"));
    // The fixed texts take 16 bytes, so only a 16-byte date gives 32. The length counts bytes, not
    // characters, which is why the two-byte "é" is refused.
    const std::optional<std::string> badDates[] = {
        std::nullopt,
        std::string("202601010000000"),          // 15 characters
        std::string("20260101000000000"),        // 17 characters
        std::string("202601010000000\xc3\xa9"),  // 16 characters, 17 bytes
        std::string(),
    };
    for (const auto& date : badDates) {
        try {
            InstallArchiveKey(date);
            ADD_FAILURE() << "installed a key for " << date.value_or("<none>");
        } catch (const Platform::CryptoError& e) {
            EXPECT_STREQ(e.what(), "AES Key or IV length must be 32 characters");
        }
    }
    EXPECT_EQ(AESManager::Decrypt(cipher), BytesOf("still here"));
}
