#include "Platform/crypto/Crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/core/Utf8.h"
#include "support/Bytes.h"
#include "support/TempDir.h"

using namespace Platform;
using TestSupport::BytesOf;

namespace {

std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Vectors made with: printf '%s' PLAIN | openssl enc -aes-128-cbc -K KEY -iv IV | xxd -p
const auto kKey = FromHex("000102030405060708090a0b0c0d0e0f");
const auto kIv = FromHex("0f0e0d0c0b0a09080706050403020100");

struct AesVector {
    std::string plain;
    std::string cipherHex;
};

const AesVector kAesVectors[] = {
    {"", "efddc425a6fa0c5f25e444092eb0f503"},
    {"0123456789abcdef", "ff14dbe405cc0ee24d0de41289f0fc988680054fc9016bbf4f4067cd27826cdb"},
    {"0123456789abcdefg", "ff14dbe405cc0ee24d0de41289f0fc986510090893a327c262f33f5c3d393cee"},
};

}  // namespace

TEST(CryptoTest, Md5KnownAnswers) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"hello", "5d41402abc4b2a76b9719d911017c592"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
    };
    for (const auto& [text, hex] : cases) {
        EXPECT_EQ(Md5Hex(text), hex) << text;
        Md5Stream stream;
        for (char c : text) stream.Update(std::string_view(&c, 1));
        EXPECT_EQ(stream.FinalHex(), hex) << "byte by byte: " << text;
        // A finished stream starts over.
        stream.Update(text);
        EXPECT_EQ(stream.FinalHex(), hex);
    }
}

// Pieces digested on the helper while the caller works give the digest of the whole, small or
// large, one stream inside another's work, and a failure of the caller's work after the piece.
TEST(CryptoTest, Md5FedAlongsideOtherWorkDigestsEveryPieceInOrder) {
    std::string content;
    for (int i = 0; i < (3 << 20) + 17; ++i) content += static_cast<char>(i * 131 + (i >> 9));
    const auto data = BytesOf(content);
    const ByteSpan bytes(data);
    const std::size_t pieces[] = {1000, 64 << 10, (1 << 20) + 3};
    for (const std::size_t piece : pieces) {
        SCOPED_TRACE(piece);
        Md5Stream stream;
        Md5Stream inner;
        std::size_t seen = 0;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const auto part = bytes.subspan(at, std::min(piece, bytes.size() - at));
            stream.UpdateAlongside(part, [&] {
                seen += part.size();
                inner.UpdateAlongside(part, [] {});  // the helper is taken: digested in place
            });
        }
        EXPECT_EQ(seen, bytes.size());
        EXPECT_EQ(stream.FinalHex(), Md5Hex(content));
        EXPECT_EQ(inner.FinalHex(), Md5Hex(content));
    }
    Md5Stream stream;
    EXPECT_THROW(stream.UpdateAlongside(bytes, [] { throw std::runtime_error("disk full"); }),
                 std::runtime_error);
    stream.UpdateAlongside(bytes.first(0), [] {});
    EXPECT_EQ(stream.FinalHex(), Md5Hex(content));  // the piece was digested before the failure reached us
}

TEST(CryptoTest, Md5OfFileStreamsWholeFile) {
    TestSupport::TempDir dir;
    std::string content;
    for (int i = 0; i < 200000; ++i) content += static_cast<char>(i * 31);  // spans several read buffers
    const auto path = dir.Write("data.bin", content);
    EXPECT_EQ(Md5FileHex(path), Md5Hex(content));
    EXPECT_EQ(Md5FileHex(dir.Write("empty", "")), "d41d8cd98f00b204e9800998ecf8427e");
    try {
        Md5FileHex(dir.Path() / "missing");
        FAIL() << "a missing file must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }
}

TEST(CryptoTest, HexEqualsFoldsOnlyCase) {
    EXPECT_TRUE(HexEquals("d41d8cd98f00b204e9800998ecf8427e", "D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_TRUE(HexEquals("", ""));
    EXPECT_FALSE(HexEquals("abc", "abd"));
    EXPECT_FALSE(HexEquals("abc", "abcd"));
    EXPECT_FALSE(HexEquals("a[", "A{"));  // '[' and '{' differ by the case bit but are no letters
}

TEST(CryptoTest, Base64KnownAnswersAndRoundTrip) {
    // RFC 4648, section 10.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Base64Encode(BytesOf(plain)), encoded);
        EXPECT_EQ(Base64Decode(encoded), BytesOf(plain)) << encoded;
    }
    std::vector<std::uint8_t> all;
    all.reserve(256);
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    const std::string text = Base64Encode(all);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Base64Decode(text), all);
}

TEST(CryptoTest, Base64RejectsInvalidText) {
    for (const char* bad : {"Zg=", "Z===", "====", "Zm9v\n", "Zm 9v", "Zg==Zg==", "AB=C", "Zm9-", "Zm9_"}) {
        EXPECT_THROW(Base64Decode(bad), CryptoError) << bad;
    }
}

TEST(CryptoTest, Utf8DecodeReplacesInvalidSequences) {
    const std::pair<std::string, std::string> cases[] = {
        {"h\xc3\xa9llo \xe2\x9c\x93", "h\xc3\xa9llo \xe2\x9c\x93"},
        {"A\xff"
         "B",
         "A\xef\xbf\xbd"
         "B"},
        {"tail \xe2\x82", "tail \xef\xbf\xbd"},  // cut short at the end
        {"\xef\xbb\xbfX", "\xef\xbb\xbfX"},      // a byte-order mark stays
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(DecodeUtf8(BytesOf(in)), out) << in;
}

TEST(CryptoTest, AesMatchesOpensslCommandLine) {
    for (const auto& v : kAesVectors) {
        const auto cipher = Aes128CbcEncrypt(BytesOf(v.plain), kKey, kIv);
        EXPECT_EQ(cipher, FromHex(v.cipherHex)) << v.plain.size() << " bytes";
        EXPECT_EQ(Aes128CbcDecrypt(FromHex(v.cipherHex), kKey, kIv), BytesOf(v.plain));
        auto inPlace = FromHex(v.cipherHex);
        Aes128CbcDecryptInPlace(inPlace, kKey, kIv);
        EXPECT_EQ(inPlace, BytesOf(v.plain));
    }
}

TEST(CryptoTest, AesRoundTripsLargeInputs) {
    // Past the size where the result buffer asks for huge pages, and not a whole number of blocks;
    // the larger one is deciphered in place in parts side by side, the last part longer.
    for (const std::size_t size : {(std::size_t{5} << 20) + 7, (std::size_t{17} << 20) + 3}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> plain(size);
        for (std::size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<std::uint8_t>(i * 131 + (i >> 13));
        const auto cipher = Aes128CbcEncrypt(plain, kKey, kIv);
        EXPECT_EQ(cipher.size(), (plain.size() / 16 + 1) * 16);
        EXPECT_EQ(Aes128CbcDecrypt(cipher, kKey, kIv), plain);
        auto inPlace = cipher;
        Aes128CbcDecryptInPlace(inPlace, kKey, kIv);
        EXPECT_EQ(inPlace, plain);
        // A damaged block in the middle garbles its part there, not the padding at the end.
        auto damaged = cipher;
        damaged[damaged.size() / 2] ^= 1;
        Aes128CbcDecryptInPlace(damaged, kKey, kIv);
        EXPECT_NE(damaged, plain);
        EXPECT_EQ(damaged.size(), plain.size());
    }
}

TEST(CryptoTest, AesDecryptFailuresCarryTheReason) {
    auto badPadding = FromHex(kAesVectors[2].cipherHex);
    badPadding.back() ^= 0x01;
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        {{}, "not a positive multiple of 16"},
        {std::vector<std::uint8_t>(15, 1), "not a positive multiple of 16"},
        {std::vector<std::uint8_t>(17, 1), "not a positive multiple of 16"},
        {badPadding, "bad decrypt"},  // OpenSSL's own text
    };
    for (const auto& [input, reason] : cases) {
        for (const bool inPlace : {false, true}) {
            try {
                auto bytes = input;
                if (inPlace) {
                    Aes128CbcDecryptInPlace(bytes, kKey, kIv);
                } else {
                    Aes128CbcDecrypt(bytes, kKey, kIv);
                }
                ADD_FAILURE() << input.size() << " bytes deciphered, in place " << inPlace;
            } catch (const CryptoError& e) {
                EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
            }
        }
    }
    EXPECT_THROW(Aes128CbcEncrypt(BytesOf("x"), std::vector<std::uint8_t>(15), kIv), CryptoError);
    EXPECT_THROW(Aes128CbcDecrypt(FromHex(kAesVectors[0].cipherHex), kKey, std::vector<std::uint8_t>(17)),
                 CryptoError);
}
