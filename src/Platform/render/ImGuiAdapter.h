// ImGuiAdapter: the immediate-mode GUI on Dear ImGui, drawn with SDL's 2D renderer over the
// retained UI. BeginFrame (frame step 1) feeds it the frame's input; the components' GUI-drawing
// step makes the calls; EndFrame (step 6) draws the result. Fonts are Liberation Sans (regular and
// bold) at the sizes the styles ask for: a size asked for the first time is drawn at the nearest
// size already made in that frame and at its own from the next one. Characters above Latin-1 come
// from the CJK fallback font, merged in for only the code points drawn so far: a new one shows from
// the next frame.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/gui/ImmediateGui.h"
#include "Platform/input/Input.h"

struct SDL_Renderer;
struct ImFont;
struct ImGuiContext;

namespace Platform {

class ImGuiAdapter : public ImmediateGui {
public:
    ImGuiAdapter(SDL_Renderer* renderer, int width, int height);
    ~ImGuiAdapter() override;
    ImGuiAdapter(const ImGuiAdapter&) = delete;
    ImGuiAdapter& operator=(const ImGuiAdapter&) = delete;

    void BeginFrame(const Input& input, float deltaSeconds);
    void EndFrame();
    // The pointer is over one of the GUI's windows (clicks there are the GUI's, not the scene's).
    bool WantsPointer() const;
    // The file a font of that size and weight was made from ("" for the GUI's built-in font, or
    // when that size was not made yet).
    std::string FontSource(int size, bool bold) const;

    bool Button(const GuiRect& rect, const GuiContent& content, const GuiStyle& style) override;
    GuiRect Window(int id, const GuiRect& rect, const std::function<void(int)>& body,
                   std::string_view title) override;
    void DragWindow(const GuiRect& dragArea) override;
    GuiVec2 BeginScrollView(GuiVec2 offset, const GuiStyle& style) override;
    void EndScrollView() override;
    void Label(std::string_view text, const GuiStyle& style) override;
    void BeginHorizontal() override;
    void EndHorizontal() override;
    bool LayoutButton(const GuiContent& content) override;
    bool Toggle(bool value, const GuiContent& content, bool stretchWidth) override;
    GuiColor ContentColor() const override { return contentColor_; }
    void SetContentColor(const GuiColor& color) override { contentColor_ = color; }
    GuiScrollbarSizes ScrollbarSizes() const override { return scrollbars_; }
    void SetScrollbarSizes(const GuiScrollbarSizes& sizes) override;

private:
    struct WindowState {
        bool known = false;
        GuiRect rect;
        bool dragging = false;
    };
    ImFont* FontFor(int size, bool bold);
    void AddPendingFonts();
    void AddFont(int size, bool bold, const std::string* regular, const std::vector<unsigned short>& ranges);
    // Notes the code points above Latin-1 in a text drawn, so the next frame's fonts hold them.
    void NoteGlyphs(std::string_view text);
    // Before each item of automatic layout: side by side inside a horizontal group.
    void BeforeItem();
    void Tooltip(const GuiContent& content);

    SDL_Renderer* renderer_;
    ImGuiContext* context_ = nullptr;
    int height_;
    bool inFrame_ = false;
    bool releasePending_ = false;
    Click releaseAt_;
    GuiColor contentColor_;
    GuiScrollbarSizes scrollbars_;
    std::map<std::pair<int, bool>, ImFont*> fonts_;
    std::map<std::pair<int, bool>, std::string> fontSources_;
    std::set<std::pair<int, bool>> pendingFonts_;
    std::vector<std::uint8_t> fallbackFont_;  // the CJK font's file; empty when it is missing
    std::set<unsigned> glyphs_;               // code points above Latin-1 drawn so far
    bool glyphsChanged_ = false;
    std::map<int, WindowState> windows_;
    std::map<unsigned, GuiVec2> scrolls_;
    // Per scroll view: the height of what its window laid out after it, measured last frame, so
    // the view leaves room for it (automatic layout sizes the view to the space left).
    std::map<unsigned, float> scrollFooters_;
    unsigned lastScroll_ = 0;     // the scroll view that ended last in the current window
    float afterLastScroll_ = -1;  // the cursor's height right after it; -1 when none
    int currentWindow_ = -1;
    int buttonIndex_ = 0;
    int scrollIndex_ = 0;
    std::vector<int> horizontal_;  // items placed in each open horizontal group
};

}  // namespace Platform
