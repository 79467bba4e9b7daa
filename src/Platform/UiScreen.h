// UiScreen: the screen size that screen-overlay canvases fill, in pixels. Process-wide, set by the
// program at start-up (the launcher's --screen option) and by tests; 1920x1080 until then.
#pragma once

#include "Platform/UiGeometry.h"

namespace Platform {

class UiScreen {
public:
    static UiVec2 Size();
    // Canvases pick the new size up in their next layout pass.
    static void SetSize(float width, float height);
};

}  // namespace Platform
