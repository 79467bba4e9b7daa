/*
 * Computes a rectangle's box from its parent's and tells the object when the resulting size
 * changes. Setters end in Changed, which calls Refresh; that compares the new size with lastSize_,
 * notifies, and hands its box down through RefreshChildren and RefreshObject. UiLayout enters the
 * same chain at RefreshObject. Boxes are not cached: Rect climbs through the parent rectangles on
 * each call, while a refresh passes the parent box along.
 */
#include "Platform/ui/UiRect.h"

#include <cmath>

#include "Platform/scene/SceneObject.h"
#include "Platform/ui/UiCanvas.h"

namespace Platform {
namespace {

float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// NaN sizes compare equal to each other, so a broken size does not re-notify on every pass.
bool SameSize(UiVec2 a, UiVec2 b) {
    auto same = [](float p, float q) { return p == q || (std::isnan(p) && std::isnan(q)); };
    return same(a.x, b.x) && same(a.y, b.y);
}

}  // namespace

UiRect& UiRect::Of(SceneObject& object) {
    if (auto rect = object.GetComponent<UiRect>()) return *rect;
    return *object.AddComponent<UiRect>();
}

// An equal value returns early, so a size listener that sets the same value again starts no
// further refresh.
void UiRect::Assign(UiVec2& field, UiVec2 value) {
    if (field == value) return;
    field = value;
    Changed();
}

void UiRect::SetAnchorMin(UiVec2 value) {
    Assign(anchorMin_, value);
}

void UiRect::SetAnchorMax(UiVec2 value) {
    Assign(anchorMax_, value);
}

void UiRect::SetAnchoredPosition(UiVec2 value) {
    Assign(anchoredPosition_, value);
}

void UiRect::SetSizeDelta(UiVec2 value) {
    Assign(sizeDelta_, value);
}

void UiRect::SetPivot(UiVec2 value) {
    Assign(pivot_, value);
}

// On one axis, position 10, size 100 and pivot 0.25 give an OffsetMin of 10 - 25 = -15 and an
// OffsetMax of 10 + 75 = 85.
UiVec2 UiRect::OffsetMin() const {
    return {anchoredPosition_.x - sizeDelta_.x * pivot_.x, anchoredPosition_.y - sizeDelta_.y * pivot_.y};
}

UiVec2 UiRect::OffsetMax() const {
    return {anchoredPosition_.x + sizeDelta_.x * (1 - pivot_.x),
            anchoredPosition_.y + sizeDelta_.y * (1 - pivot_.y)};
}

void UiRect::SetOffsetMin(UiVec2 value) {
    // Keeps the upper-right corner where it is.
    UiVec2 offset{value.x - OffsetMin().x, value.y - OffsetMin().y};
    // Moving that -15 to 5 is an offset of 20: the size becomes 80 and the position 10 + 20 * 0.75
    // = 25, so OffsetMax is still 25 + 60 = 85.
    UiVec2 size{sizeDelta_.x - offset.x, sizeDelta_.y - offset.y};
    UiVec2 position{anchoredPosition_.x + offset.x * (1 - pivot_.x),
                    anchoredPosition_.y + offset.y * (1 - pivot_.y)};
    if (size == sizeDelta_ && position == anchoredPosition_) return;
    // Both fields are written before the single Changed call, so no listener sees one without the
    // other.
    sizeDelta_ = size;
    anchoredPosition_ = position;
    Changed();
}

void UiRect::SetOffsetMax(UiVec2 value) {
    // Keeps the lower-left corner where it is.
    UiVec2 offset{value.x - OffsetMax().x, value.y - OffsetMax().y};
    UiVec2 size{sizeDelta_.x + offset.x, sizeDelta_.y + offset.y};
    UiVec2 position{anchoredPosition_.x + offset.x * pivot_.x, anchoredPosition_.y + offset.y * pivot_.y};
    if (size == sizeDelta_ && position == anchoredPosition_) return;
    sizeDelta_ = size;
    anchoredPosition_ = position;
    Changed();
}

void UiRect::StretchOverParent() {
    SetAnchorMin({0, 0});
    SetAnchorMax({1, 1});
    SetOffsetMin({0, 0});
    SetOffsetMax({0, 0});
}

void UiRect::SetSizeWithCurrentAnchors(UiAxis axis, float size) {
    int i = static_cast<int>(axis);
    UiVec2 delta = sizeDelta_;
    // In a parent 200 wide, anchors 0.25 to 0.75 already span 100, so a requested size of 150
    // stores a delta of 50.
    delta[i] = size - ParentBox().Size()[i] * (anchorMax_[i] - anchorMin_[i]);
    SetSizeDelta(delta);
}

UiRect* UiRect::ParentRect() const {
    if (!HasObject()) return nullptr;
    auto* parent = Object().Parent();
    if (!parent) return nullptr;
    return parent->GetComponent<UiRect>().get();
}

bool UiRect::IsCanvasRoot() const {
    // A canvas whose parent has no rectangle counts as a root too; one with a parent rectangle is
    // laid out like any other element.
    return HasObject() && Object().GetComponent<UiCanvas>() && !ParentRect();
}

UiBox UiRect::ParentBox() const {
    auto* parent = ParentRect();
    return parent ? parent->Rect() : UiBox{};
}

UiBox UiRect::BoxIn(const UiBox& parent) const {
    if (IsCanvasRoot()) return Object().GetComponent<UiCanvas>()->ScreenBox();
    UiBox box;
    // With a parent at x 0 and 400 wide, anchors 0 to 0.5, size delta -20, position 10 and pivot
    // 0.5, the width is 180, the pivot lies at 100 + 10 = 110 and the left edge at 110 - 90 = 20.
    box.width = parent.width * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x;
    box.height = parent.height * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y;
    float pivotX = parent.x + parent.width * Lerp(anchorMin_.x, anchorMax_.x, pivot_.x) + anchoredPosition_.x;
    float pivotY =
        parent.y + parent.height * Lerp(anchorMin_.y, anchorMax_.y, pivot_.y) + anchoredPosition_.y;
    box.x = pivotX - pivot_.x * box.width;
    box.y = pivotY - pivot_.y * box.height;
    return box;
}

UiBox UiRect::Rect() const {
    return BoxIn(ParentBox());
}

UiBox UiRect::ScaledBox() const {
    UiBox box = Rect();
    if (!HasObject()) return box;
    // Goes from the object outwards, so each ancestor scales a box that already carries the scales
    // below it.
    for (const SceneObject* o = &Object(); o; o = o->Parent()) {
        const Scale3& s = o->LocalScale();
        if (s.x == 1 && s.y == 1) continue;
        auto rect = o->GetComponent<UiRect>();
        if (!rect) continue;
        UiBox own = rect->Rect();
        float px = own.x + own.width * rect->pivot_.x;
        float py = own.y + own.height * rect->pivot_.y;
        // With px 50 and s.x 2, a box from 40 to 60 becomes 30 to 70.
        box = {px + (box.x - px) * s.x, py + (box.y - py) * s.y, box.width * s.x, box.height * s.y};
    }
    return box;
}

UiDrivenProperty UiRect::DrivenProperties() const {
    UiDrivenProperty all = UiDrivenProperty::None;
    for (auto& d : drivers_) all |= d.properties;
    return all;
}

void UiRect::OnEnabled() {
    // The first size seen is the baseline, not a change.
    if (!lastSize_) lastSize_ = Size();
}

void UiRect::Refresh(const UiBox& parent) {
    UiBox box = BoxIn(parent);
    bool changed = false;
    // Without a baseline the size is recorded silently, as in OnEnabled.
    if (!lastSize_) {
        lastSize_ = box.Size();
    } else if (!SameSize(*lastSize_, box.Size())) {
        // Recorded first, so a listener that re-sizes the rectangle ends in a fresh, settled check.
        lastSize_ = box.Size();
        changed = true;
    }
    if (changed) {
        Object().NotifyRectSizeChanged();
        // A listener may have moved things; the children follow the box as it is now.
        box = Rect();
    }
    RefreshChildren(Object(), box);
}

void UiRect::Changed() {
    // Properties can be set before the rectangle is attached, as when a template builds it; there
    // is no tree to check yet.
    if (!HasObject()) return;
    Refresh(ParentBox());
}

void UiRect::RefreshObject(SceneObject& object, const UiBox& parentBox) {
    if (auto rect = object.GetComponent<UiRect>()) {
        rect->Refresh(parentBox);
    } else {
        // Rectangles below an object without one have nothing to measure against.
        RefreshChildren(object, UiBox{});
    }
}

void UiRect::RefreshChildren(SceneObject& object, const UiBox& box) {
    // Loops over a copy, because size listeners called further down may change the object's child
    // list.
    auto children = object.Children();
    for (auto& child : children) {
        if (!child->IsDestroyed()) RefreshObject(*child, box);
    }
}

}  // namespace Platform
