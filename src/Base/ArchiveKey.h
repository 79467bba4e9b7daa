// The archive key: 32 bytes built from the server configuration's date between two fixed texts,
// masked byte by byte. Bytes 0-15 become the cipher's key, 16-31 its IV. The client installs it
// before every archive fetch; the content tool builds the same bytes to encipher archives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// XORs every byte of src with mask in place and returns src itself.
std::vector<std::uint8_t>& ChangeBytes(std::vector<std::uint8_t>& src, std::uint8_t mask);

// The masked UTF-8 bytes of leading text + date + trailing text; an absent date adds nothing.
// Only a date of exactly 16 UTF-8 bytes gives the 32 bytes a key needs; the length is not checked
// here, AESManager::Set refuses any other.
std::vector<std::uint8_t> MakeArchiveKey(const std::optional<std::string>& date);
// The same from other texts and mask (the content tool reads them from a settings file).
std::vector<std::uint8_t> MakeArchiveKey(std::string_view leading, const std::optional<std::string>& date,
                                         std::string_view trailing, std::uint8_t mask);

// AESManager::Set(MakeArchiveKey(date)): throws Platform::CryptoError for a date of the wrong length.
void InstallArchiveKey(const std::optional<std::string>& date);
