// The root of a retained-UI tree: UiCanvas renders its subtree as an overlay on the screen and
// sizes its rectangle to the screen (Application's screen size; empty without an application); UiCanvasScaler
// says how canvas units map to pixels (the default, a constant pixel size with factor 1, makes one unit one
// pixel); UiRaycaster lets clicks reach the canvas's buttons (UiHitTest ignores canvases without one). Like
// every UI element, a canvas gives its object a UiRect when it is created.
#pragma once

#include <string>

#include "Platform/scene/Component.h"
#include "Platform/ui/UiGeometry.h"

namespace Platform {

class UiCanvas : public Component {
public:
    std::string TypeName() const override { return "UiCanvas"; }

    // The canvas's box in its own units: the screen divided by the scaler's factor. A new screen
    // size reaches the rectangles below in the canvas's next layout pass.
    UiBox ScreenBox() const;
    // Canvas units per pixel; 1 without a scaler.
    float ScaleFactor() const;

protected:
    void OnCreated() override;
    // The per-frame layout pass of the canvas's tree.
    void OnFrame() override;
};

enum class UiScaleMode : int { ConstantPixelSize = 0 };

class UiCanvasScaler : public Component {
public:
    std::string TypeName() const override { return "UiCanvasScaler"; }

    UiScaleMode ScaleMode() const { return UiScaleMode::ConstantPixelSize; }
    float ScaleFactor() const { return scaleFactor_; }
    // Factors that are not positive and finite are refused (the canvas would have no size).
    void SetScaleFactor(float factor);

private:
    float scaleFactor_ = 1;
};

class UiRaycaster : public Component {
public:
    std::string TypeName() const override { return "UiRaycaster"; }
};

}  // namespace Platform
