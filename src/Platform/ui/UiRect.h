// UiRect: the rectangle of a UI element. Its box follows from the parent's box: on each axis the
// anchors pick a span of the parent (fractions from its bottom-left corner), the size delta adds
// to that span, and the anchored position moves the pivot away from the anchors' reference point.
// A canvas root fills the screen instead. Boxes are in canvas units with y up from the bottom-left
// of the screen; with the default scaler one unit is one pixel.
//
// The box is computed on demand. Each property change re-checks this rectangle and everything below
// it, and the canvas's per-frame layout pass re-checks the whole tree (screen size, re-parenting);
// whenever a computed size differs from the last one seen, the object hears
// SceneObject::NotifyRectSizeChanged once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/scene/Component.h"
#include "Platform/ui/UiDrivenProperties.h"
#include "Platform/ui/UiGeometry.h"

namespace Platform {

class SceneObject;

enum class UiAxis : int { Horizontal = 0, Vertical = 1 };

class UiRect : public Component, public std::enable_shared_from_this<UiRect> {
public:
    std::string TypeName() const override { return "UiRect"; }

    // The object's rectangle, added when it has none.
    static UiRect& Of(SceneObject& object);

    UiVec2 AnchorMin() const { return anchorMin_; }
    UiVec2 AnchorMax() const { return anchorMax_; }
    UiVec2 AnchoredPosition() const { return anchoredPosition_; }
    UiVec2 SizeDelta() const { return sizeDelta_; }
    UiVec2 Pivot() const { return pivot_; }
    void SetAnchorMin(UiVec2 value);
    void SetAnchorMax(UiVec2 value);
    void SetAnchoredPosition(UiVec2 value);
    void SetSizeDelta(UiVec2 value);
    void SetPivot(UiVec2 value);

    // The corners' distances from the anchors: lower-left and upper-right.
    UiVec2 OffsetMin() const;
    UiVec2 OffsetMax() const;
    void SetOffsetMin(UiVec2 value);
    void SetOffsetMax(UiVec2 value);

    // Writes only that axis of the size delta so the box gets this length under the current anchors.
    void SetSizeWithCurrentAnchors(UiAxis axis, float size);
    // Anchors (0, 0) to (1, 1) with both offsets zero: the rectangle covers its parent's.
    void StretchOverParent();

    // The computed box, and its width and height.
    UiBox Rect() const;
    UiVec2 Size() const { return Rect().Size(); }
    // The box as drawn: the computed box under the local scales of the object and its ancestors,
    // each about its own pivot point. Drawing and clicks use it.
    UiBox ScaledBox() const;
    // The parent object's rectangle; null when the parent has none or this is a root.
    UiRect* ParentRect() const;
    // A root canvas's rectangle is the screen, whatever its own properties say.
    bool IsCanvasRoot() const;

    // Union of what the trackers record as driven on this rectangle.
    UiDrivenProperty DrivenProperties() const;
    bool RebuildPending() const { return rebuildPending_; }

protected:
    // One rectangle per object: a template may list one beside elements that add their own.
    void OnCreated() override { DropIfNotFirstOfItsType(); }
    void OnEnabled() override;

private:
    friend class UiLayout;
    friend class UiDrivenProperties;

    struct Driver {
        const UiDrivenProperties* tracker;
        const Component* driver;
        UiDrivenProperty properties;
    };

    UiBox BoxIn(const UiBox& parent) const;
    UiBox ParentBox() const;
    // Re-checks this rectangle (whose parent box is given) and everything below it.
    void Refresh(const UiBox& parent);
    // A property changed: re-check from here down.
    void Changed();
    void Assign(UiVec2& field, UiVec2 value);
    // Re-checks the object's rectangle, if any, and the rectangles below it.
    static void RefreshObject(SceneObject& object, const UiBox& parentBox);
    static void RefreshChildren(SceneObject& object, const UiBox& box);

    UiVec2 anchorMin_{0.5f, 0.5f};
    UiVec2 anchorMax_{0.5f, 0.5f};
    UiVec2 anchoredPosition_{0, 0};
    UiVec2 sizeDelta_{100, 100};
    UiVec2 pivot_{0.5f, 0.5f};
    std::optional<UiVec2> lastSize_;
    bool rebuildPending_ = false;
    std::vector<Driver> drivers_;
};

}  // namespace Platform
