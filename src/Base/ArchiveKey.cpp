#include "Base/ArchiveKey.h"

#include "Base/AES.h"
#include "TkSettings.h"

static_assert(std::string_view(TkSettings::ArchiveKeyLeading).size() == 8,
              "ArchiveKeyLeading must be 8 ASCII characters");
static_assert(std::string_view(TkSettings::ArchiveKeyTrailing).size() == 8,
              "ArchiveKeyTrailing must be 8 ASCII characters");
static_assert(TkSettings::ArchiveKeyMask >= 0 && TkSettings::ArchiveKeyMask <= 255,
              "ArchiveKeyMask must be one byte");

std::vector<std::uint8_t>& ChangeBytes(std::vector<std::uint8_t>& src, std::uint8_t mask) {
    for (std::uint8_t& b : src) b ^= mask;
    return src;
}

std::vector<std::uint8_t> MakeArchiveKey(const std::optional<std::string>& date) {
    return MakeArchiveKey(TkSettings::ArchiveKeyLeading, date, TkSettings::ArchiveKeyTrailing,
                          static_cast<std::uint8_t>(TkSettings::ArchiveKeyMask));
}

std::vector<std::uint8_t> MakeArchiveKey(std::string_view leading, const std::optional<std::string>& date,
                                         std::string_view trailing, std::uint8_t mask) {
    const std::string text = std::string(leading) + date.value_or("") + std::string(trailing);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    ChangeBytes(bytes, mask);
    return bytes;
}

void InstallArchiveKey(const std::optional<std::string>& date) {
    AESManager::Set(MakeArchiveKey(date));
}
