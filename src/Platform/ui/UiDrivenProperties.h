// UiDrivenProperties: the record of which properties of which rectangles a component drives (a
// layout component that sets sizes or anchors itself), so that the rectangles know they are not
// free to edit. A component owns one tracker, clears it when it is disabled or re-applies, and
// the tracker's destruction clears it too.
#pragma once

#include <memory>
#include <vector>

namespace Platform {

class Component;
class UiRect;

enum class UiDrivenProperty : unsigned {
    None = 0,
    AnchoredPositionX = 1u << 0,
    AnchoredPositionY = 1u << 1,
    AnchorMinX = 1u << 2,
    AnchorMinY = 1u << 3,
    AnchorMaxX = 1u << 4,
    AnchorMaxY = 1u << 5,
    SizeDeltaX = 1u << 6,
    SizeDeltaY = 1u << 7,
    PivotX = 1u << 8,
    PivotY = 1u << 9,
    AnchoredPosition = AnchoredPositionX | AnchoredPositionY,
    AnchorMin = AnchorMinX | AnchorMinY,
    AnchorMax = AnchorMaxX | AnchorMaxY,
    Anchors = AnchorMin | AnchorMax,
    SizeDelta = SizeDeltaX | SizeDeltaY,
    Pivot = PivotX | PivotY,
};

constexpr UiDrivenProperty operator|(UiDrivenProperty a, UiDrivenProperty b) {
    return static_cast<UiDrivenProperty>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr UiDrivenProperty operator&(UiDrivenProperty a, UiDrivenProperty b) {
    return static_cast<UiDrivenProperty>(static_cast<unsigned>(a) & static_cast<unsigned>(b));
}
constexpr UiDrivenProperty& operator|=(UiDrivenProperty& a, UiDrivenProperty b) {
    return a = a | b;
}

class UiDrivenProperties {
public:
    UiDrivenProperties() = default;
    ~UiDrivenProperties();
    // The rectangles point back at their tracker, so it stays where it was made.
    UiDrivenProperties(const UiDrivenProperties&) = delete;
    UiDrivenProperties& operator=(const UiDrivenProperties&) = delete;

    // Records that driver drives these properties of rect.
    void Add(const Component* driver, UiRect& rect, UiDrivenProperty properties);
    // Forgets every record of this tracker, on rectangles that still exist.
    void Clear();
    bool Empty() const { return rects_.empty(); }

private:
    std::vector<std::weak_ptr<UiRect>> rects_;
};

}  // namespace Platform
