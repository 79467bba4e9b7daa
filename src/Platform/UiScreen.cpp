#include "Platform/UiScreen.h"

namespace Platform {
namespace {
UiVec2 g_screenSize{1920, 1080};
}

UiVec2 UiScreen::Size() {
    return g_screenSize;
}

void UiScreen::SetSize(float width, float height) {
    g_screenSize = {width, height};
}

}  // namespace Platform
