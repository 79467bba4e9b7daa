/*
 * Converts the screen's pixel size into canvas units and starts the layout pass for the canvas's
 * tree each frame.
 */
#include "Platform/ui/UiCanvas.h"

#include <cmath>
#include <stdexcept>

#include "Platform/host/Application.h"
#include "Platform/scene/SceneObject.h"
#include "Platform/ui/UiLayout.h"
#include "Platform/ui/UiRect.h"

namespace Platform {

float UiCanvas::ScaleFactor() const {
    auto scaler = Object().GetComponent<UiCanvasScaler>();
    return scaler ? scaler->ScaleFactor() : 1.0f;
}

UiBox UiCanvas::ScreenBox() const {
    // Without an installed application there is no screen to fill.
    auto* app = Application::CurrentOrNull();
    if (!app) return {};
    float factor = ScaleFactor();
    // A 1920 by 1080 screen with factor 2 gives a box of 960 by 540 units.
    return {0, 0, static_cast<float>(app->ScreenWidth()) / factor,
            static_cast<float>(app->ScreenHeight()) / factor};
}

void UiCanvas::OnCreated() {
    UiRect::Of(Object());
}

void UiCanvas::OnFrame() {
    UiLayout::Run(Object());
}

void UiCanvasScaler::SetScaleFactor(float factor) {
    // ScreenBox divides by this factor, so zero must not be stored; a refused value leaves the old
    // one in place.
    if (!std::isfinite(factor) || factor <= 0)
        throw std::invalid_argument("canvas scale factor must be positive");
    scaleFactor_ = factor;
}

}  // namespace Platform
