/*
 * Draws the immediate-mode GUI with Dear ImGui on an SDL renderer, in an ImGui context of its own.
 * BeginFrame rebuilds the font atlas if needed, feeds in the pointer and opens the frame; the
 * widget calls then fill it, and EndFrame draws it. The widget calls rely on the context
 * BeginFrame made current. Sizes and characters first met while drawing are only noted, and reach
 * the atlas at the next BeginFrame. Window rectangles, scroll offsets and footer heights are also
 * carried from one frame to the next.
 */
#include "Platform/render/ImGuiAdapter.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "Platform/storage/FileSystem.h"
#include "Platform/ui/BuiltinFont.h"

namespace Platform {
namespace {

constexpr int kDefaultFontSize = 16;
constexpr const char* kBoldFontPath = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
constexpr const char* kFallbackFontPath = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
// Past this many distinct characters from the fallback font, more draw as the GUI's '?': the atlas
// holds every one at every size, so it stays bounded whatever the log shows.
constexpr std::size_t kMaxFallbackGlyphs = 2000;

// NoteGlyphs filters by ImGui's code point limit and AddPendingFonts narrows to ImWchar, so both
// depend on this width as well.
static_assert(std::is_same_v<ImWchar, unsigned short>,
              "the adapter's header names ImWchar as unsigned short");

// The code points of UTF-8 text above Latin-1, in order; broken sequences are skipped.
template <typename F>
void ForEachWideCodePoint(std::string_view text, F&& f) {
    // Worked example: the bytes E4 B8 AD have a lead of 0xE4, so length is 3 and the mask 0x7F >>
    // 3 keeps 4. Adding six bits twice gives 0x138 and then 0x4E2D, which is passed to f.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Two-byte sequences led by C2 or C3 end at U+00FF, and C4 80 is U+0100, the first one
        // wanted. Continuation bytes lie below 0xC4 too, so the rest of a skipped sequence is
        // passed over one byte at a time.
        if (lead < 0xC4) {  // ASCII, Latin-1 (U+0080..U+00FF) and continuation bytes
            ++i;
            continue;
        }
        // A byte from 0xF8 up leads no sequence; length 1 makes the loop step over it without
        // reporting anything.
        const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
        unsigned cp = lead & (0x7FU >> length);
        int k = 1;
        for (; k < length && i + k < text.size(); ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) break;
            cp = (cp << 6) | (next & 0x3FU);
        }
        if (k == length && length > 1) f(cp);
        // Moves on by the bytes accepted so far. After a broken sequence, the byte that broke it
        // is looked at again as a possible lead.
        i += static_cast<std::size_t>(k);
    }
}

ImVec4 Tint(const GuiColor& c, const GuiColor& content) {
    return {c.r * content.r, c.g * content.g, c.b * content.b, c.a * content.a};
}

ImVec4 ToImVec4(const GuiColor& c) {
    return {c.r, c.g, c.b, c.a};
}

}  // namespace

// Builds the context with its first atlas, then makes the previously current context current
// again, so creating an adapter does not disturb another one. Only the height is kept, for turning
// pointer coordinates over in BeginFrame.
ImGuiAdapter::ImGuiAdapter(SDL_Renderer* renderer, int width, int height)
    : renderer_(renderer), height_(height) {
    IMGUI_CHECKVERSION();
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing written beside the program
    io.LogFilename = nullptr;
    io.DisplaySize = {static_cast<float>(width), static_cast<float>(height)};
    ImGui::StyleColorsDark();
    pendingFonts_.insert({kDefaultFontSize, false});
    pendingFonts_.insert({kDefaultFontSize, true});
    // Has to run before AddPendingFonts, which creates the font texture through this backend.
    ImGui_ImplSDLRenderer_Init(renderer_);
    if (FileSystem::Exists(kFallbackFontPath)) {
        try {
            fallbackFont_ = FileSystem::ReadAllBytes(kFallbackFontPath);
        } catch (const FileSystemError&) {
            fallbackFont_.clear();  // unreadable: characters above Latin-1 draw as today
        }
    }
    AddPendingFonts();
    if (previous) ImGui::SetCurrentContext(previous);
}

// The order matters: an open frame is ended first, and the backend shuts down while the context
// that holds its data still exists.
ImGuiAdapter::~ImGuiAdapter() {
    ImGui::SetCurrentContext(context_);
    if (inFrame_) ImGui::EndFrame();
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui::DestroyContext(context_);
}

// Adds one size and weight to the atlas, using ImGui's built-in font when there is no file for it.
// Expects the adapter's context to be current and the atlas to be cleared for a rebuild.
void ImGuiAdapter::AddFont(int size, bool bold, const std::string* regular,
                           const std::vector<ImWchar>& ranges) {
    ImGuiIO& io = ImGui::GetIO();
    const char* path = bold ? kBoldFontPath : (regular ? regular->c_str() : nullptr);
    ImFont* font = nullptr;
    if (path && FileSystem::Exists(path)) font = io.Fonts->AddFontFromFileTTF(path, static_cast<float>(size));
    if (font) {
        fontSources_[{size, bold}] = path;
    } else {
        font = io.Fonts->AddFontDefault();
    }
    // The list holds at least its closing 0, so a size above 1 means there are characters to
    // merge. Merge mode adds them to the font added last, which is why this directly follows the
    // base font.
    if (ranges.size() > 1) {
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.FontDataOwnedByAtlas = false;  // the adapter keeps the file's bytes for every rebuild
        io.Fonts->AddFontFromMemoryTTF(fallbackFont_.data(), static_cast<int>(fallbackFont_.size()),
                                       static_cast<float>(size), &merge, ranges.data());
    }
    fonts_[{size, bold}] = font;
}

// The atlas is made again from all its fonts: a new size, or new characters merged into each.
void ImGuiAdapter::AddPendingFonts() {
    // Runs only outside a frame, from the constructor and from BeginFrame ahead of NewFrame:
    // clearing the atlas destroys the ImFont objects that an open frame may still be using.
    if (pendingFonts_.empty() && !glyphsChanged_) return;
    ImGuiIO& io = ImGui::GetIO();
    // Clear drops every font, so the sizes already built are queued again beside the new ones. The
    // set keeps a size that is in both from being added twice.
    for (const auto& entry : fonts_) pendingFonts_.insert(entry.first);
    io.Fonts->Clear();
    fonts_.clear();
    // Each drawn character as a range of one; the list ends with 0.
    std::vector<ImWchar> ranges;
    // Two entries for each character and one for the end: U+4E2D and U+6587 give {4E2D, 4E2D,
    // 6587, 6587, 0}.
    ranges.reserve(2 * glyphs_.size() + 1);
    for (unsigned cp : glyphs_) {
        ranges.push_back(static_cast<ImWchar>(cp));
        ranges.push_back(static_cast<ImWchar>(cp));
    }
    ranges.push_back(0);
    const auto regular = BuiltinFont::Path("Arial.ttf");
    for (auto [size, bold] : pendingFonts_) AddFont(size, bold, regular ? &*regular : nullptr, ranges);
    pendingFonts_.clear();
    glyphsChanged_ = false;
    io.Fonts->Build();
    io.Fonts->ClearInputData();  // the ranges above go out of scope
    // The old texture still shows the previous atlas, so it is replaced once Build has laid out
    // the new one.
    ImGui_ImplSDLRenderer_DestroyFontsTexture();
    ImGui_ImplSDLRenderer_CreateFontsTexture();
    // The earlier default pointed at a font that Clear destroyed, so it is set again after each
    // rebuild.
    if (auto it = fonts_.find({kDefaultFontSize, false}); it != fonts_.end()) io.FontDefault = it->second;
}

// Records characters the fallback font may have to supply. Without that font's bytes there is
// nothing to merge, so nothing is recorded. Each method that draws text passes it here; a
// character seen for the first time gets its glyph at the next BeginFrame.
void ImGuiAdapter::NoteGlyphs(std::string_view text) {
    if (fallbackFont_.empty()) return;
    ForEachWideCodePoint(text, [this](unsigned cp) {
        // With a 16-bit ImWchar the limit is U+FFFF, so a character such as U+1F600 is left out
        // here and not cut down to a wrong one.
        if (cp > IM_UNICODE_CODEPOINT_MAX || glyphs_.size() >= kMaxFallbackGlyphs) return;
        // Only a character not seen before asks for a rebuild; text that repeats from frame to
        // frame costs no new atlas.
        if (glyphs_.insert(cp).second) glyphsChanged_ = true;
    });
}

// Returns a font for immediate use, falling back to the nearest built one while the exact size
// waits for the next rebuild. A size of 0 or less means the default, and 300 is treated as 200,
// which bounds the atlas.
ImFont* ImGuiAdapter::FontFor(int size, bool bold) {
    if (size <= 0) size = kDefaultFontSize;
    size = std::min(size, 200);
    if (auto it = fonts_.find({size, bold}); it != fonts_.end()) return it->second;
    pendingFonts_.insert({size, bold});
    ImFont* nearest = nullptr;
    int best = std::numeric_limits<int>::max();
    for (auto& [key, font] : fonts_) {
        // The 1000 outweighs any size difference, since sizes run from 1 to 200, so weight is
        // matched before size. For 20 bold, a 16 bold font scores 4 and a 20 regular one scores
        // 1000.
        int d = std::abs(key.first - size) + (key.second == bold ? 0 : 1000);
        if (d < best) {
            best = d;
            nearest = font;
        }
    }
    return nearest;
}

void ImGuiAdapter::BeginFrame(const Input& input, float deltaSeconds) {
    ImGui::SetCurrentContext(context_);
    // A frame that EndFrame did not close is dropped without being drawn, because ImGui does not
    // accept a second NewFrame inside an open frame.
    if (inFrame_) ImGui::EndFrame();
    AddPendingFonts();
    ImGuiIO& io = ImGui::GetIO();
    // ImGui needs a positive step, so a zero or negative one becomes a sixtieth of a second.
    io.DeltaTime = deltaSeconds > 0 ? deltaSeconds : 1.0f / 60;
    const Pointer& pointer = input.GetPointer();
    const auto h = static_cast<float>(height_);
    // Input counts y up from the bottom and ImGui counts down from the top: at height 1080, a
    // pointer y of 1000 becomes 80.
    io.MousePos = {pointer.x, h - pointer.y};
    bool down = pointer.down;
    // ImGui looks at the button state once per frame, so a press and release inside one frame
    // would go unnoticed. The click is therefore spread over two frames, and the position is held
    // for the second because a button fires only when released over the item that was pressed.
    if (releasePending_) {
        // The release of last frame's click, where it was pressed.
        releasePending_ = false;
        io.MousePos = {releaseAt_.x, h - releaseAt_.y};
    } else if (!down && !input.Clicks().empty()) {
        // A click that came and went between frames: pressed in this frame, released in the next.
        releaseAt_ = input.Clicks().back();
        io.MousePos = {releaseAt_.x, h - releaseAt_.y};
        down = true;
        releasePending_ = true;
    }
    io.MouseDown[0] = down;
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui::NewFrame();
    inFrame_ = true;
    // Button numbers its windows from 0 in each frame, so the same sequence of calls finds the
    // same ImGui windows again.
    buttonIndex_ = 0;
    // Drops rows left open in the last frame, which would otherwise put this frame's items side by
    // side.
    horizontal_.clear();
}

// Does nothing without an open frame, so a second call is harmless. Render only prepares the draw
// data; the backend call after it issues the drawing to the SDL renderer.
void ImGuiAdapter::EndFrame() {
    if (!inFrame_) return;
    ImGui::SetCurrentContext(context_);
    ImGui::Render();
    inFrame_ = false;
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}

bool ImGuiAdapter::WantsPointer() const {
    ImGui::SetCurrentContext(context_);
    return ImGui::GetIO().WantCaptureMouse;
}

std::string ImGuiAdapter::FontSource(int size, bool bold) const {
    auto it = fontSources_.find({size, bold});
    return it == fontSources_.end() ? std::string() : it->second;
}

// Hovering is tested on the item submitted last, so this has to follow its widget with no other
// item between. The text goes through "%s" so that a percent sign in it is not read as a format.
void ImGuiAdapter::Tooltip(const GuiContent& content) {
    if (content.tooltip.empty() || !ImGui::IsItemHovered()) return;
    NoteGlyphs(content.tooltip);
    ImGui::SetTooltip("%s", content.tooltip.c_str());
}

// Places a button at an absolute rectangle by giving it a bare window of its own, with no padding,
// border or background. The window is named by call order, so a button keeps its press state
// between frames as long as the buttons before it stay the same in number.
bool ImGuiAdapter::Button(const GuiRect& rect, const GuiContent& content, const GuiStyle& style) {
    char name[32];
    std::snprintf(name, sizeof name, "##tk-button-%d", buttonIndex_++);
    ImGui::SetNextWindowPos({rect.x, rect.y});
    ImGui::SetNextWindowSize({rect.width, rect.height});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    // ImGui's default minimum window size would enlarge small rectangles.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1, 1});
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNav |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::PushFont(FontFor(style.fontSize, style.bold));
    ImGui::PushStyleColor(ImGuiCol_Text, Tint(style.textColor, contentColor_));
    // Counts the colours pushed, as the pop below has to match whether or not the style has a
    // background.
    int colours = 1;
    if (style.background) {
        ImGui::PushStyleColor(ImGuiCol_Button, Tint(*style.background, contentColor_));
        ++colours;
    }
    NoteGlyphs(content.text);
    const bool pressed = ImGui::Button(content.text.c_str(), {rect.width, rect.height});
    Tooltip(content);
    ImGui::PopStyleColor(colours);
    ImGui::PopFont();
    ImGui::End();
    ImGui::PopStyleVar(3);
    return pressed;
}

// Runs body inside an ImGui window and returns the rectangle the window really has, including a
// drag or resize by the user. The caller should pass that rectangle back next time; passing the
// old one counts as a change and moves the window back.
GuiRect ImGuiAdapter::Window(int id, const GuiRect& rect, const std::function<void(int)>& body,
                             std::string_view title) {
    WindowState& state = windows_[id];
    // The caller owns the rectangle: one it changed is placed again, else the GUI's own stays.
    if (!state.known || !(state.rect == rect)) {
        ImGui::SetNextWindowPos({rect.x, rect.y});
        ImGui::SetNextWindowSize({rect.width, rect.height});
    }
    NoteGlyphs(title);
    char name[160];
    // The title is cut to 120 bytes so that the id after it fits whole: "##tk-window-" takes 12,
    // an int at most 11 and the terminator 1, 144 of the 160. ImGui does not show what follows
    // "##".
    std::snprintf(name, sizeof name, "%.*s##tk-window-%d",
                  static_cast<int>(std::min<std::size_t>(title.size(), 120)), title.data(), id);
    ImGui::Begin(name, nullptr,
                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse);
    // Saved and put back so that, after a window opened inside this body, DragWindow again finds
    // the outer one.
    const int outer = currentWindow_;
    currentWindow_ = id;
    scrollIndex_ = 0;
    afterLastScroll_ = -1;
    ImGui::PushID(id);
    if (body) body(id);
    ImGui::PopID();
    // Stores the height of whatever followed the last scroll view, for BeginScrollView to reserve
    // in the next frame. If the view ended at 400 and the body at 430, 30 is kept free.
    if (afterLastScroll_ >= 0) scrollFooters_[lastScroll_] = ImGui::GetCursorPosY() - afterLastScroll_;
    afterLastScroll_ = -1;
    currentWindow_ = outer;
    // Read before End, while this window is still the current one.
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    ImGui::End();
    state.known = true;
    state.rect = {pos.x, pos.y, size.x, size.y};
    return state.rect;
}

// Lets the user move the current window by an area given relative to its top left corner. It is
// meant to be called from the window's body; the new position reaches the caller through the
// rectangle Window returns.
void ImGuiAdapter::DragWindow(const GuiRect& dragArea) {
    auto it = windows_.find(currentWindow_);
    if (it == windows_.end()) return;
    WindowState& state = it->second;
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 min{pos.x + dragArea.x, pos.y + dragArea.y};
    const ImVec2 max{min.x + dragArea.width, min.y + dragArea.height};
    // Only a new press inside the area starts a drag. After that the flag alone decides, so a fast
    // pointer may leave the area without losing the window until the button is up.
    if (ImGui::IsMouseClicked(0) && ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(min, max, false))
        state.dragging = true;
    if (!ImGui::IsMouseDown(0)) state.dragging = false;
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    if (state.dragging && (delta.x != 0 || delta.y != 0))
        ImGui::SetWindowPos({pos.x + delta.x, pos.y + delta.y});
}

// Called ahead of each laid-out item. Inside a row, the first item finds a count of 0 and starts
// the line, and later ones are placed beside it; outside a row, ImGui's own stacking applies.
void ImGuiAdapter::BeforeItem() {
    if (horizontal_.empty()) return;
    if (horizontal_.back()++ > 0) ImGui::SameLine();
}

GuiVec2 ImGuiAdapter::BeginScrollView(GuiVec2 offset, const GuiStyle& style) {
    BeforeItem();
    char name[32];
    std::snprintf(name, sizeof name, "##tk-scroll-%d", scrollIndex_++);
    if (style.background) ImGui::PushStyleColor(ImGuiCol_ChildBg, ToImVec4(*style.background));
    // The rest of the window, less what followed the view last frame (one row at first).
    const unsigned viewId = ImGui::GetID(name);
    auto footer = scrollFooters_.find(viewId);
    const float reserve =
        footer != scrollFooters_.end() ? footer->second : ImGui::GetFrameHeightWithSpacing();
    lastScroll_ = viewId;
    // A negative height means that much is left free at the bottom, and a width of 0 takes what is
    // available.
    ImGui::BeginChild(name, {0, -std::max(reserve, 0.0F)}, false, ImGuiWindowFlags_HorizontalScrollbar);
    if (style.background) ImGui::PopStyleColor();
    const unsigned key = ImGui::GetID("##tk-scroll-state");
    // No real offset is {-1, -1}, so on a view's first frame the caller's offset counts as a
    // change and is applied, even {0, 0}.
    auto [it, fresh] = scrolls_.try_emplace(key, GuiVec2{-1, -1});
    // The stored value is what the caller was last given. If it comes back unchanged, the user's
    // own scrolling is read and returned; if not, the caller's value wins.
    if (!(it->second == offset)) {
        // The caller moved it: scroll there (it takes effect as the view is laid out).
        ImGui::SetScrollX(offset.x);
        ImGui::SetScrollY(offset.y);
        it->second = offset;
        return offset;
    }
    it->second = {ImGui::GetScrollX(), ImGui::GetScrollY()};
    return it->second;
}

void ImGuiAdapter::EndScrollView() {
    ImGui::EndChild();
    // Read after EndChild, when the cursor belongs to the parent window again and stands below the
    // view.
    afterLastScroll_ = ImGui::GetCursorPosY();
}

void ImGuiAdapter::Label(std::string_view text, const GuiStyle& style) {
    BeforeItem();
    NoteGlyphs(text);
    ImGui::PushFont(FontFor(style.fontSize, style.bold));
    if (style.marginLeft > 0 || style.marginTop > 0) {
        ImVec2 cursor = ImGui::GetCursorPos();
        ImGui::SetCursorPos({cursor.x + style.marginLeft, cursor.y + style.marginTop});
    }
    // Drawn before the text, because the draw list paints in order. The size is computed with the
    // available width as wrap width, so the box covers wrapped lines too.
    if (style.background) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float wrap = ImGui::GetContentRegionAvail().x;
        const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap);
        ImGui::GetWindowDrawList()->AddRectFilled(at, {at.x + size.x, at.y + size.y},
                                                  ImGui::GetColorU32(Tint(*style.background, contentColor_)));
    }
    ImGui::PushStyleColor(ImGuiCol_Text, Tint(style.textColor, contentColor_));
    ImGui::PushTextWrapPos(0);
    // Passing both ends means the view needs no terminator, and percent signs are printed as they
    // are.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void ImGuiAdapter::BeginHorizontal() {
    // Counts the new row as one item of the row around it, so it has to come before the push. The
    // group then lets ImGui place the next outer item beside the whole row.
    BeforeItem();
    ImGui::BeginGroup();
    horizontal_.push_back(0);
}

void ImGuiAdapter::EndHorizontal() {
    // Ignores a call with no open row, for which ImGui would have no group to end.
    if (horizontal_.empty()) return;
    horizontal_.pop_back();
    ImGui::EndGroup();
}

bool ImGuiAdapter::LayoutButton(const GuiContent& content) {
    BeforeItem();
    ImGui::PushStyleColor(ImGuiCol_Text, Tint({1, 1, 1, 1}, contentColor_));
    NoteGlyphs(content.text);
    const bool pressed = ImGui::Button(content.text.c_str());
    ImGui::PopStyleColor();
    Tooltip(content);
    return pressed;
}

// Returns the value after this frame: the opposite of the one passed in if the box was clicked,
// otherwise the same. Nothing is stored here, so the caller has to keep the result.
bool ImGuiAdapter::Toggle(bool value, const GuiContent& content, bool stretchWidth) {
    BeforeItem();
    ImGui::PushStyleColor(ImGuiCol_Text, Tint({1, 1, 1, 1}, contentColor_));
    NoteGlyphs(content.text);
    bool v = value;
    if (stretchWidth) {
        // A full-width row that flips the value when pressed, with the box at its start.
        ImGui::Checkbox(content.text.c_str(), &v);
        ImGui::SameLine();
        ImGui::Dummy({ImGui::GetContentRegionAvail().x, 0});
    } else {
        ImGui::Checkbox(content.text.c_str(), &v);
    }
    ImGui::PopStyleColor();
    Tooltip(content);
    return v;
}

// ImGui has one thickness for both scrollbar directions, so only the vertical width is applied,
// and 0 or less leaves the present one.
void ImGuiAdapter::SetScrollbarSizes(const GuiScrollbarSizes& sizes) {
    scrollbars_ = sizes;
    ImGui::SetCurrentContext(context_);
    if (sizes.verticalWidth > 0) ImGui::GetStyle().ScrollbarSize = sizes.verticalWidth;
}

}  // namespace Platform
