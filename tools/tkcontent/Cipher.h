// The content tool's digest and cipher steps: MD5 of a file's bytes and AES-128-CBC with PKCS#7
// under the archive key, the same parameters the client deciphers with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace TkContent {

using Bytes = std::vector<std::uint8_t>;

// 32 lower-case hexadecimal digits, as md5sum prints them.
std::string Md5Hex(std::span<const std::uint8_t> bytes);
// key32: bytes 0-15 the key, 16-31 the IV. Throws std::runtime_error on a cipher failure.
Bytes EncipherArchive(std::span<const std::uint8_t> plain, std::span<const std::uint8_t> key32);

}  // namespace TkContent
