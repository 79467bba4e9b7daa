// UiLayout: the layout pass of the retained UI. A rectangle asks for a rebuild when what lays it
// out changed (a layout component was disabled, say); the next pass runs the layout controllers at
// and below it, horizontal passes before vertical ones, parents before children, and then
// re-checks every rectangle's size. Each canvas runs the pass over its tree once per frame.
#pragma once

namespace Platform {

class Scene;
class SceneObject;
class UiRect;

// A component that sets rectangles' sizes or positions when the layout is rebuilt.
class UiLayoutController {
public:
    virtual ~UiLayoutController() = default;
    virtual void SetLayoutHorizontal() = 0;
    virtual void SetLayoutVertical() = 0;
};

class UiLayout {
public:
    // Marks the rectangle; the next layout pass over a tree holding it rebuilds it.
    static void RequestRebuild(UiRect& rect);
    // The pass over root and everything below it.
    static void Run(SceneObject& root);
    // The pass over every root of the scene.
    static void Run(Scene& scene);
};

}  // namespace Platform
