/*
 * Finds the button for a screen point in two steps: a walk down the scene picks the topmost
 * element that takes clicks, then a climb through its parents looks for an active button. Walk
 * carries the point and the latest hit through the recursion. Click and Deliver build on Find, so
 * each click sees the scene as the listeners of earlier clicks left it.
 */
#include "Platform/ui/UiHitTest.h"

#include "Platform/input/Input.h"
#include "Platform/scene/Scene.h"
#include "Platform/scene/SceneObject.h"
#include "Platform/ui/UiButton.h"
#include "Platform/ui/UiCanvas.h"
#include "Platform/ui/UiGraphic.h"
#include "Platform/ui/UiRect.h"

namespace Platform {
namespace {

struct Walk {
    float screenX = 0;
    float screenY = 0;
    SceneObject* top = nullptr;
};

bool TakesClicks(const SceneObject& object) {
    for (auto& c : object.Components()) {
        if (!c->IsActiveAndEnabled()) continue;
        if (dynamic_cast<const UiButton*>(c.get())) return true;
        if (auto* graphic = dynamic_cast<const UiGraphic*>(c.get()); graphic && graphic->RaycastTarget())
            return true;
    }
    return false;
}

// Depth-first in drawing order, so the last element hit is the one on top. scale is the outermost
// canvas's units per pixel once inside a canvas, 0 outside any; raycasting says whether the nearest
// canvas lets clicks in.
void Visit(SceneObject& object, Walk& walk, float scale, bool raycasting) {
    // Returning here skips the whole subtree, not just this object.
    if (object.IsDestroyed() || !object.ActiveSelf()) return;
    if (auto canvas = object.GetComponent<UiCanvas>(); canvas && canvas->IsActiveAndEnabled()) {
        auto raycaster = object.GetComponent<UiRaycaster>();
        raycasting = raycaster && raycaster->IsActiveAndEnabled();
        // The outermost active canvas sets the scale; one nested in it changes only raycasting.
        if (scale == 0) scale = canvas->ScaleFactor();
    }
    if (raycasting && TakesClicks(object)) {
        auto rect = object.GetComponent<UiRect>();
        // raycasting is true only inside a canvas, where scale is already set, so this never
        // divides by the initial 0. With scale 2, pixel (300, 100) is tested as (150, 50).
        if (rect && rect->ScaledBox().Contains({walk.screenX / scale, walk.screenY / scale}))
            walk.top = &object;
    }
    for (auto& child : std::vector(object.Children())) Visit(*child, walk, scale, raycasting);
}

}  // namespace

UiButton* UiHitTest::Find(Scene& scene, float x, float y) {
    Walk walk{x, y};
    for (auto& root : std::vector(scene.Roots())) Visit(*root, walk, 0, false);
    // When no active button is found on the way up, the click is lost; elements beneath the top
    // one are not tried.
    for (SceneObject* o = walk.top; o; o = o->Parent()) {
        auto button = o->GetComponent<UiButton>();
        if (button && button->IsActiveAndEnabled()) return button.get();
    }
    return nullptr;
}

bool UiHitTest::Click(Scene& scene, float x, float y) {
    auto* button = Find(scene, x, y);
    if (!button) return false;
    button->Press();
    return true;
}

void UiHitTest::Deliver(Scene& scene, const Input& input) {
    for (const auto& click : input.Clicks()) UiHitTest::Click(scene, click.x, click.y);
    for (const Touch& touch : input.Touches()) {
        if (touch.phase == TouchPhase::Ended) UiHitTest::Click(scene, touch.x, touch.y);
    }
}

}  // namespace Platform
