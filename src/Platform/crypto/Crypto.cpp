// Crypto over OpenSSL EVP (libcrypto) and utfcpp. See Crypto.h for the limits.
#include "Platform/crypto/Crypto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <iterator>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

namespace Platform {

namespace {

// EVP counts in int; larger inputs go through in pieces of this size (a multiple of the block).
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;
constexpr std::size_t kBlock = 16;

// Drains OpenSSL's error queue into one line, so the queue never leaks into a later call.
std::string OpenSslErrors(std::string_view what) {
    std::string text(what);
    bool any = false;
    while (unsigned long code = ERR_get_error()) {
        std::array<char, 256> line{};
        ERR_error_string_n(code, line.data(), line.size());
        text += any ? "; " : ": ";
        text += line.data();
        any = true;
    }
    return text;
}

[[noreturn]] void Fail(std::string_view what) {
    throw CryptoError(OpenSslErrors(what));
}

std::string ToHex(const unsigned char* bytes, unsigned int length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(std::size_t{length} * 2, '0');
    for (std::size_t i = 0; i < length; ++i) {
        hex[2 * i] = kDigits[bytes[i] >> 4];
        hex[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    return hex;
}

ByteSpan AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// A fresh buffer of `size` bytes. Archives run to tens of MiB, and first-touch faults on 4 KiB pages
// cost more than the cipher itself, so large buffers ask for huge pages (only a hint; the aligned
// interior of our own allocation, nothing else).
std::vector<std::uint8_t> MakeOutput(std::size_t size) {
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    std::vector<std::uint8_t> out;
    out.reserve(size);
    if (size >= 2 * kHuge) {
        const auto address = reinterpret_cast<std::uintptr_t>(out.data());
        const auto begin = (address + kHuge - 1) & ~(kHuge - 1);
        const auto end = (address + size) & ~(kHuge - 1);
        if (end > begin) madvise(out.data() + (begin - address), end - begin, MADV_HUGEPAGE);
    }
    out.resize(size);
    return out;
}

CipherCtx MakeCipher(ByteSpan key, ByteSpan iv, bool encrypt) {
    if (key.size() != kBlock || iv.size() != kBlock) {
        throw CryptoError("AES-128-CBC needs a 16-byte key and a 16-byte IV (got " +
                          std::to_string(key.size()) + " and " + std::to_string(iv.size()) + ")");
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) Fail("cannot make a cipher context");
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) !=
        1) {
        Fail("cannot set up AES-128-CBC");
    }
    return ctx;
}

// Runs all of `in` through the cipher into `out` and finishes with the padded final block.
// `out` must have room for in.size() + 16 bytes when enciphering, in.size() when deciphering
// (EVP holds back the last block until the final call, so it never writes ahead of its input).
std::size_t RunCipher(EVP_CIPHER_CTX* ctx, ByteSpan in, std::uint8_t* out, const char* what) {
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < in.size(); offset += kMaxPiece) {
        const std::size_t piece = std::min(kMaxPiece, in.size() - offset);
        int produced = 0;
        if (EVP_CipherUpdate(ctx, out + written, &produced, in.data() + offset, static_cast<int>(piece)) !=
            1) {
            Fail(what);
        }
        written += static_cast<std::size_t>(produced);
    }
    int produced = 0;
    if (EVP_CipherFinal_ex(ctx, out + written, &produced) != 1) Fail(what);
    return written + static_cast<std::size_t>(produced);
}

}  // namespace

// --- MD5 -------------------------------------------------------------------------------------

std::string Md5Hex(ByteSpan bytes) {
    Md5Stream stream;
    stream.Update(bytes);
    return stream.FinalHex();
}

std::string Md5Hex(std::string_view text) {
    return Md5Hex(AsBytes(text));
}

std::string Md5FileHex(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path.string() + ": " +
                                 std::generic_category().message(errno));
    Md5Stream stream;
    std::vector<char> buffer(1 << 16);
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        stream.Update(std::string_view(buffer.data(), static_cast<std::size_t>(file.gcount())));
    }
    if (file.bad())
        throw std::runtime_error("cannot read " + path.string() + ": " +
                                 std::generic_category().message(errno));
    return stream.FinalHex();
}

bool HexEquals(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

struct Md5Stream::State {
    struct Deleter {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, Deleter> ctx{EVP_MD_CTX_new()};

    void Start() {
        if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) Fail("cannot start an MD5 digest");
    }
};

Md5Stream::Md5Stream() : state_(std::make_unique<State>()) {
    state_->Start();
}
Md5Stream::~Md5Stream() = default;
Md5Stream::Md5Stream(Md5Stream&&) noexcept = default;
Md5Stream& Md5Stream::operator=(Md5Stream&&) noexcept = default;

void Md5Stream::Update(ByteSpan bytes) {
    if (!bytes.empty() && EVP_DigestUpdate(state_->ctx.get(), bytes.data(), bytes.size()) != 1) {
        Fail("MD5 update failed");
    }
}

namespace {

// One helper thread that digests a piece while its caller does something else with it. It starts
// with the first use and is never destroyed: a thread must not be joined during static
// destruction, and it holds nothing but a wait.
class DigestLane {
public:
    // The lane, unless another caller has it (or it cannot be started).
    static DigestLane* TryTake() {
        static DigestLane* const lane = Start();
        bool free = false;
        if (!lane || !lane->taken_.compare_exchange_strong(free, true, std::memory_order_acquire))
            return nullptr;
        return lane;
    }
    void Give() { taken_.store(false, std::memory_order_release); }

    void Post(EVP_MD_CTX* ctx, ByteSpan bytes) {
        ctx_ = ctx;
        bytes_ = bytes;
        state_.store(kPosted, std::memory_order_release);
        state_.notify_one();
    }
    // Waits for the posted piece; throws CryptoError when it could not be digested.
    void Join() {
        while (state_.load(std::memory_order_acquire) != kIdle)
            state_.wait(kPosted, std::memory_order_acquire);
        if (!failure_.empty()) {
            const std::string failure = std::exchange(failure_, {});
            throw CryptoError(failure);
        }
    }

private:
    static constexpr int kIdle = 0;
    static constexpr int kPosted = 1;

    static DigestLane* Start() {
        try {
            auto* lane = new DigestLane;
            std::thread([lane] { lane->Loop(); }).detach();
            return lane;
        } catch (...) {
            return nullptr;  // no thread to be had: every piece is digested by its caller
        }
    }
    [[noreturn]] void Loop() {
        for (;;) {
            state_.wait(kIdle, std::memory_order_acquire);
            if (EVP_DigestUpdate(ctx_, bytes_.data(), bytes_.size()) != 1)
                failure_ = OpenSslErrors("MD5 update failed");
            state_.store(kIdle, std::memory_order_release);
            state_.notify_one();
        }
    }

    std::atomic<bool> taken_{false};
    std::atomic<int> state_{kIdle};
    EVP_MD_CTX* ctx_ = nullptr;
    ByteSpan bytes_;
    std::string failure_;
};

// Below this a piece is digested in place: handing it over would cost more than it saves.
constexpr std::size_t kLaneMinimum = std::size_t{64} << 10;

}  // namespace

void Md5Stream::UpdateAlongside(ByteSpan bytes, const std::function<void()>& alongside) {
    DigestLane* lane = bytes.size() >= kLaneMinimum ? DigestLane::TryTake() : nullptr;
    if (!lane) {
        Update(bytes);
        alongside();
        return;
    }
    lane->Post(state_->ctx.get(), bytes);
    std::exception_ptr failure;
    try {
        alongside();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        lane->Join();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    lane->Give();
    if (failure) std::rethrow_exception(failure);
}

void Md5Stream::Update(std::string_view text) {
    Update(AsBytes(text));
}

std::string Md5Stream::FinalHex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->ctx.get(), digest.data(), &length) != 1) Fail("MD5 final failed");
    state_->Start();
    return ToHex(digest.data(), length);
}

// --- Base64 ----------------------------------------------------------------------------------

std::string Base64Encode(ByteSpan bytes) {
    // Pieces are a multiple of 3 bytes, so only the last one carries padding.
    constexpr std::size_t kPiece = kMaxPiece / 4 * 3;
    std::string text;
    std::size_t offset = 0;
    do {
        const std::size_t piece = std::min(kPiece, bytes.size() - offset);
        const std::size_t at = text.size();
        text.resize(at + (piece + 2) / 3 * 4 + 1);  // EVP writes a terminating NUL
        const int produced = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + at),
                                             bytes.data() + offset, static_cast<int>(piece));
        text.resize(at + static_cast<std::size_t>(produced));
        offset += piece;
    } while (offset < bytes.size());
    return text;
}

std::vector<std::uint8_t> Base64Decode(std::string_view text) {
    // EVP_DecodeBlock trims blanks and ignores where '=' stands, so check the form first.
    auto isAlphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '/';
    };
    if (text.size() % 4 != 0) {
        throw CryptoError("invalid Base64: length " + std::to_string(text.size()) +
                          " is not a multiple of 4");
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!isAlphabet(text[i])) {
            throw CryptoError("invalid Base64: unexpected character at offset " + std::to_string(i));
        }
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t offset = 0; offset < text.size(); offset += kMaxPiece) {
        const std::size_t piece = std::min(kMaxPiece, text.size() - offset);
        const std::size_t at = bytes.size();
        bytes.resize(at + piece / 4 * 3);
        const int produced =
            EVP_DecodeBlock(bytes.data() + at, reinterpret_cast<const unsigned char*>(text.data() + offset),
                            static_cast<int>(piece));
        if (produced < 0) Fail("invalid Base64");
    }
    bytes.resize(bytes.size() - padding);
    return bytes;
}

// --- AES-128-CBC -----------------------------------------------------------------------------

std::vector<std::uint8_t> Aes128CbcEncrypt(ByteSpan plain, ByteSpan key, ByteSpan iv) {
    CipherCtx ctx = MakeCipher(key, iv, true);
    std::vector<std::uint8_t> out = MakeOutput(plain.size() + kBlock);
    out.resize(RunCipher(ctx.get(), plain, out.data(), "AES-128-CBC encrypt failed"));
    return out;
}

namespace {
void CheckCipherLength(std::size_t length) {
    if (length == 0 || length % kBlock != 0) {
        // EVP would say "wrong final block length" too; say it with the length.
        ERR_clear_error();
        throw CryptoError("AES-128-CBC decrypt failed: input length " + std::to_string(length) +
                          " is not a positive multiple of 16");
    }
}
}  // namespace

std::vector<std::uint8_t> Aes128CbcDecrypt(ByteSpan cipher, ByteSpan key, ByteSpan iv) {
    CipherCtx ctx = MakeCipher(key, iv, false);
    CheckCipherLength(cipher.size());
    std::vector<std::uint8_t> out = MakeOutput(cipher.size());
    out.resize(RunCipher(ctx.get(), cipher, out.data(), "AES-128-CBC decrypt failed"));
    return out;
}

namespace {
// A large archive is deciphered in parts side by side: one core alone is held back by memory,
// not by AES. Each CBC part starts from the ciphertext block before it, saved before any part
// overwrites it.
constexpr std::size_t kPartBytes = std::size_t{4} << 20;
constexpr std::size_t kMaxParts = 4;

// Without EVP's padding no block is held back, so every piece is deciphered exactly over itself
// (EVP allows that, not a shifted overlap); the caller checks the padding.
std::size_t DecipherPart(std::span<std::uint8_t> part, ByteSpan key, ByteSpan iv) {
    CipherCtx ctx = MakeCipher(key, iv, false);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    return RunCipher(ctx.get(), part, part.data(), "AES-128-CBC decrypt failed");
}

std::size_t DecipherInParts(std::vector<std::uint8_t>& bytes, ByteSpan key, ByteSpan iv) {
    const std::size_t parts = std::clamp<std::size_t>(bytes.size() / kPartBytes, 1, kMaxParts);
    const std::size_t step = bytes.size() / kBlock / parts * kBlock;
    std::vector<std::array<std::uint8_t, kBlock>> ivs(parts);
    std::copy_n(iv.begin(), kBlock, ivs[0].begin());
    for (std::size_t i = 1; i < parts; ++i)
        std::copy_n(bytes.data() + (i * step - kBlock), kBlock, ivs[i].begin());
    auto part = [&](std::size_t i) {
        const std::size_t end = i + 1 == parts ? bytes.size() : (i + 1) * step;
        return std::span<std::uint8_t>(bytes.data() + i * step, end - i * step);
    };
    std::vector<std::future<std::size_t>> others;
    for (std::size_t i = 1; i < parts; ++i) {
        others.push_back(
            std::async(std::launch::async, [&, i] { return DecipherPart(part(i), key, ivs[i]); }));
    }
    std::size_t length = DecipherPart(part(0), key, ivs[0]);
    for (auto& other : others) length += other.get();
    return length;
}
}  // namespace

void Aes128CbcDecryptInPlace(std::vector<std::uint8_t>& bytes, ByteSpan key, ByteSpan iv) {
    MakeCipher(key, iv, false);  // a wrong key or IV fails here, before the length is looked at
    CheckCipherLength(bytes.size());
    const std::size_t length = DecipherInParts(bytes, key, iv);
    const std::size_t pad = bytes[length - 1];
    bool valid = pad >= 1 && pad <= kBlock;
    for (std::size_t i = 0; valid && i < pad; ++i) valid = bytes[length - 1 - i] == pad;
    if (!valid) throw CryptoError("AES-128-CBC decrypt failed: bad decrypt");
    bytes.resize(length - pad);
}

}  // namespace Platform
