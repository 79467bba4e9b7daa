// Plain values of the retained UI: 2D vectors, boxes and colours. Boxes are in canvas units with
// y growing upwards from the bottom-left corner of the screen.
#pragma once

namespace Platform {

struct UiVec2 {
    float x = 0;
    float y = 0;

    float operator[](int axis) const { return axis == 0 ? x : y; }
    float& operator[](int axis) { return axis == 0 ? x : y; }
    friend bool operator==(const UiVec2&, const UiVec2&) = default;
};

struct UiBox {
    float x = 0;  // left edge
    float y = 0;  // bottom edge
    float width = 0;
    float height = 0;

    UiVec2 Min() const { return {x, y}; }
    UiVec2 Max() const { return {x + width, y + height}; }
    UiVec2 Size() const { return {width, height}; }
    UiVec2 Center() const { return {x + width / 2, y + height / 2}; }
    // Edges included, so a click on a border still counts.
    bool Contains(UiVec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
    friend bool operator==(const UiBox&, const UiBox&) = default;
};

// Red, green, blue, alpha, each from 0 to 1.
struct UiColor {
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
    friend bool operator==(const UiColor&, const UiColor&) = default;
};

}  // namespace Platform
