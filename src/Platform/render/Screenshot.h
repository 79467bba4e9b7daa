// Screenshot: the render target's current frame as a PNG file.
#pragma once

#include <string>

#include "Platform/render/RenderTarget.h"

namespace Platform {

class Screenshot {
public:
    // False, with the reason in error, when the frame cannot be read or the file written.
    static bool WritePng(const RenderTarget& target, const std::string& path, std::string& error);
};

}  // namespace Platform
