// ImmediateGui: the immediate-mode GUI that components draw with in the frame's GUI-drawing step
// (the developer console's window is its main user). Calls are made anew every frame; a button
// or toggle reports the press that happened in this frame. Rectangles are screen pixels from the
// top-left corner, as immediate-mode GUIs lay them out. The program installs the implementation
// (the window's Dear ImGui adapter, or a recording one in tests) with ScopedCurrent.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

struct GuiColor {
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
    bool operator==(const GuiColor&) const = default;
};

struct GuiRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool operator==(const GuiRect&) const = default;
};

struct GuiVec2 {
    float x = 0;
    float y = 0;
    bool operator==(const GuiVec2&) const = default;
};

// A label's or button's text with its hover text.
struct GuiContent {
    std::string text;
    std::string tooltip;
};

// A fresh style: none of the GUI's defaults apply except where a field says so.
struct GuiStyle {
    GuiColor textColor;
    int fontSize = 0;  // 0: the GUI's default size
    bool bold = false;
    float marginLeft = 0;
    float marginTop = 0;
    std::optional<GuiColor> background;  // a fill behind the content
};

struct GuiScrollbarSizes {
    float verticalWidth = 0;
    float verticalThumbWidth = 0;
    float horizontalHeight = 0;
    float horizontalThumbHeight = 0;
    bool operator==(const GuiScrollbarSizes&) const = default;
};

class ImmediateGui {
public:
    virtual ~ImmediateGui() = default;

    static ImmediateGui& Current();
    static ImmediateGui* CurrentOrNull();
    static ImmediateGui*& CurrentSlot();

    // A button placed at an absolute rectangle; true in the frame it was pressed.
    virtual bool Button(const GuiRect& rect, const GuiContent& content, const GuiStyle& style) = 0;

    // A window with automatic layout: `body` draws its content (it gets the id). Returns the
    // window's rectangle after this frame's dragging.
    virtual GuiRect Window(int id, const GuiRect& rect, const std::function<void(int)>& body,
                           std::string_view title) = 0;
    // Inside a window body: the area (window coordinates) by which the window can be dragged.
    virtual void DragWindow(const GuiRect& dragArea) = 0;

    // Automatic layout inside a window.
    virtual GuiVec2 BeginScrollView(GuiVec2 offset, const GuiStyle& style) = 0;
    virtual void EndScrollView() = 0;
    virtual void Label(std::string_view text, const GuiStyle& style) = 0;
    virtual void BeginHorizontal() = 0;
    virtual void EndHorizontal() = 0;
    virtual bool LayoutButton(const GuiContent& content) = 0;
    virtual bool Toggle(bool value, const GuiContent& content, bool stretchWidth) = 0;

    // The tint of what is drawn after it.
    virtual GuiColor ContentColor() const = 0;
    virtual void SetContentColor(const GuiColor& color) = 0;
    virtual GuiScrollbarSizes ScrollbarSizes() const = 0;
    virtual void SetScrollbarSizes(const GuiScrollbarSizes& sizes) = 0;
};

}  // namespace Platform
