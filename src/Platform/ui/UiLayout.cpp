/*
 * Runs the layout pass in two phases: first the controllers under rectangles marked by
 * RequestRebuild, then a size check of the whole tree through UiRect::RefreshObject. The marks
 * live on the rectangles, so a request waits until a pass covers a tree that holds it.
 */
#include "Platform/ui/UiLayout.h"

#include <memory>
#include <vector>

#include "Platform/scene/Scene.h"
#include "Platform/scene/SceneObject.h"
#include "Platform/ui/UiRect.h"

namespace Platform {
namespace {

void CollectPending(SceneObject& object, std::vector<std::shared_ptr<UiRect>>& out) {
    if (auto rect = object.GetComponent<UiRect>(); rect && rect->RebuildPending()) out.push_back(rect);
    for (auto& child : object.Children()) {
        if (!child->IsDestroyed()) CollectPending(*child, out);
    }
}

// Active controllers at and below object, parents first.
void CollectControllers(SceneObject& object, std::vector<std::shared_ptr<Component>>& out) {
    for (auto& c : object.Components()) {
        if (c->IsActiveAndEnabled() && dynamic_cast<UiLayoutController*>(c.get())) out.push_back(c);
    }
    for (auto& child : object.Children()) {
        if (!child->IsDestroyed()) CollectControllers(*child, out);
    }
}

}  // namespace

void UiLayout::RequestRebuild(UiRect& rect) {
    rect.rebuildPending_ = true;
}

void UiLayout::Run(SceneObject& root) {
    // Collected before any controller runs, so a rectangle first marked during this pass waits for
    // the next one.
    std::vector<std::shared_ptr<UiRect>> pending;
    CollectPending(root, pending);
    for (auto& rect : pending) {
        // Cleared first: a controller that asks again gets the next pass, not an endless one.
        rect->rebuildPending_ = false;
        // The shared pointer keeps the rectangle alive, but it may no longer be attached to an
        // object.
        if (!rect->HasObject()) continue;
        std::vector<std::shared_ptr<Component>> controllers;
        CollectControllers(rect->Object(), controllers);
        // A controller below two marked rectangles runs once for each of them.
        for (auto& c : controllers) dynamic_cast<UiLayoutController&>(*c).SetLayoutHorizontal();
        for (auto& c : controllers) dynamic_cast<UiLayoutController&>(*c).SetLayoutVertical();
    }
    auto rect = root.GetComponent<UiRect>();
    // Runs even when nothing was pending, so a new screen size is still noticed.
    UiRect::RefreshObject(root, rect ? rect->ParentBox() : UiBox{});
}

void UiLayout::Run(Scene& scene) {
    auto roots = scene.Roots();
    for (auto& root : roots) {
        if (!root->IsDestroyed()) Run(*root);
    }
}

}  // namespace Platform
