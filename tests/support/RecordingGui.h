// RecordingGui: an ImmediateGui that draws nothing and records what a component drew in each
// frame (window, labels with their styles, buttons, toggles), in order. A test tells it which
// button (by its text) reports a press in the next frame, and where a window is dragged to.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/gui/ImmediateGui.h"

namespace TestSupport {

class RecordingGui final : public Platform::ImmediateGui {
public:
    struct Item {
        std::string kind;  // "window", "label", "button", "layoutButton", "toggle", "scrollView", "drag"
        std::string text;
        Platform::GuiStyle style;
        Platform::GuiRect rect;
        int id = 0;
    };

    // Forgets the items of the previous frame; call before each drawn frame.
    void BeginFrame() { items.clear(); }
    // The button or toggle with this text reports a press (a toggle flips) once.
    void PressNext(std::string text) { press_ = std::move(text); }
    // The next window call returns this rectangle, as a drag would.
    void DragTo(Platform::GuiRect rect) { drag_ = rect; }

    std::vector<Item> Of(const std::string& kind) const;
    std::vector<std::string> Labels() const;

    bool Button(const Platform::GuiRect& rect, const Platform::GuiContent& content,
                const Platform::GuiStyle& style) override;
    Platform::GuiRect Window(int id, const Platform::GuiRect& rect, const std::function<void(int)>& body,
                             std::string_view title) override;
    void DragWindow(const Platform::GuiRect& dragArea) override;
    Platform::GuiVec2 BeginScrollView(Platform::GuiVec2 offset, const Platform::GuiStyle& style) override;
    void EndScrollView() override {}
    void Label(std::string_view text, const Platform::GuiStyle& style) override;
    void BeginHorizontal() override {}
    void EndHorizontal() override {}
    bool LayoutButton(const Platform::GuiContent& content) override;
    bool Toggle(bool value, const Platform::GuiContent& content, bool stretchWidth) override;
    Platform::GuiColor ContentColor() const override { return contentColor; }
    void SetContentColor(const Platform::GuiColor& color) override { contentColor = color; }
    Platform::GuiScrollbarSizes ScrollbarSizes() const override { return scrollbars; }
    void SetScrollbarSizes(const Platform::GuiScrollbarSizes& sizes) override;

    std::vector<Item> items;
    Platform::GuiColor contentColor{0.5F, 0.5F, 0.5F, 0.5F};
    Platform::GuiScrollbarSizes scrollbars{15, 15, 15, 15};
    // The scrollbar sizes in force while the scroll view was drawn.
    Platform::GuiScrollbarSizes scrollbarsInView;

private:
    bool TakePress(const std::string& text);
    std::optional<std::string> press_;
    std::optional<Platform::GuiRect> drag_;
};

}  // namespace TestSupport
