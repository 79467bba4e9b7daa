/*
 * Answers each GUI call from state the test set beforehand and appends the drawing calls to one
 * list in call order. A press or drag is stored once and used up by the first call that matches
 * it, after which controls report no input again.
 */
#include "support/RecordingGui.h"

#include <utility>

namespace TestSupport {

// Returns copies, so the result stays usable after BeginFrame clears the list.
std::vector<RecordingGui::Item> RecordingGui::Of(const std::string& kind) const {
    std::vector<Item> out;
    for (const auto& item : items) {
        if (item.kind == kind) out.push_back(item);
    }
    return out;
}

std::vector<std::string> RecordingGui::Labels() const {
    std::vector<std::string> out;
    for (const auto& item : Of("label")) out.push_back(item.text);
    return out;
}

bool RecordingGui::TakePress(const std::string& text) {
    // An empty optional equals no string, not even an empty one. A press that does not match stays
    // pending, even into later frames; of two controls with the same text, the first drawn takes
    // it.
    if (press_ != text) return false;
    press_.reset();
    return true;
}

bool RecordingGui::Button(const Platform::GuiRect& rect, const Platform::GuiContent& content,
                          const Platform::GuiStyle& style) {
    items.push_back({"button", content.text, style, rect});
    return TakePress(content.text);
}

Platform::GuiRect RecordingGui::Window(int id, const Platform::GuiRect& rect,
                                       const std::function<void(int)>& body, std::string_view title) {
    // Recorded before the body runs, so the window's contents follow it in the list.
    items.push_back({"window", std::string(title), {}, rect, id});
    body(id);
    // The exchange empties drag_, so one DragTo moves one window call; the next returns its own
    // rect.
    if (drag_) return *std::exchange(drag_, std::nullopt);
    return rect;
}

void RecordingGui::DragWindow(const Platform::GuiRect& dragArea) {
    items.push_back({"drag", "", {}, dragArea});
}

Platform::GuiVec2 RecordingGui::BeginScrollView(Platform::GuiVec2 offset, const Platform::GuiStyle& style) {
    items.push_back({"scrollView", "", style, {offset.x, offset.y, 0, 0}});
    // Kept separately because the component may set other sizes after the view is drawn.
    scrollbarsInView = scrollbars;
    return offset;
}

void RecordingGui::Label(std::string_view text, const Platform::GuiStyle& style) {
    items.push_back({"label", std::string(text), style, {}});
}

bool RecordingGui::LayoutButton(const Platform::GuiContent& content) {
    items.push_back({"layoutButton", content.text, {}, {}});
    return TakePress(content.text);
}

bool RecordingGui::Toggle(bool value, const Platform::GuiContent& content, bool stretchWidth) {
    // The rect carries flags here: third number stretchWidth, fourth the value before any press.
    // Toggle(true, content, false) records {0, 0, 0, 1}, even when the press makes it return
    // false.
    items.push_back({"toggle", content.text, {}, {0, 0, stretchWidth ? 1.0F : 0.0F, value ? 1.0F : 0.0F}});
    return TakePress(content.text) ? !value : value;
}

void RecordingGui::SetScrollbarSizes(const Platform::GuiScrollbarSizes& sizes) {
    scrollbars = sizes;
}

}  // namespace TestSupport
