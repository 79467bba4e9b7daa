/*
 * Reads the target's pixels into memory, forces them opaque and writes them out as a PNG.
 */
#include "Platform/render/Screenshot.h"

#include <stb_image_write.h>

#include <cstdint>
#include <vector>

namespace Platform {

bool Screenshot::WritePng(const RenderTarget& target, const std::string& path, std::string& error) {
    std::vector<std::uint8_t> rgba;
    if (!target.ReadPixels(rgba)) {
        error = "the frame cannot be read back";
        return false;
    }
    // Opaque: what the screen shows has no transparency.
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    // The last argument is the bytes per row, matching the unpadded rows ReadPixels fills; stb
    // returns zero on failure.
    if (!stbi_write_png(path.c_str(), target.Width(), target.Height(), 4, rgba.data(), target.Width() * 4)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace Platform
