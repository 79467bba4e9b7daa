// UiHitTest: turns a click at a screen point into a press of the button under it. The element
// that is drawn on top at the point takes the click: children over their parents, later siblings
// over earlier ones, later canvases over earlier ones. Elements are buttons and graphics that are
// raycast targets, on active objects under an active canvas with an active raycaster. The click
// then goes to the nearest active button at or above that element, so a button's label presses
// the button, and a panel drawn over a button shields it.
#pragma once

namespace Platform {

class Input;
class Scene;
class UiButton;

class UiHitTest {
public:
    // The button a click at (x, y) reaches: screen pixels, y up from the bottom-left corner.
    static UiButton* Find(Scene& scene, float x, float y);
    // Presses that button; false when the click reached none.
    static bool Click(Scene& scene, float x, float y);
    // Every click of the frame, and every touch that ended in it (a tap), in order.
    static void Deliver(Scene& scene, const Input& input);
};

}  // namespace Platform
