// Display: puts a running engine on screen. It fills the frame's input step (window events into
// Input, the GUI's frame begun, clicks and taps to UiHitTest unless the GUI has the pointer) and
// its render step (clear, the retained UI, the immediate-mode GUI over it, a screenshot when one
// is due, present), and installs the GUI as the current ImmediateGui. Without a window it draws
// into an offscreen target of the same size.
#pragma once

#include <memory>
#include <string>

#include "Platform/core/Services.h"
#include "Platform/render/ImGuiAdapter.h"
#include "Platform/render/RenderTarget.h"
#include "Platform/render/UiRenderer.h"

namespace Platform {

class Engine;

struct DisplayOptions {
    int width = 1920;
    int height = 1080;
    bool window = false;
    std::string title = "tkclient";
    // A PNG of the first frame drawn at or after screenshotAt seconds (engine clock) from opening.
    std::string screenshotPath;
    double screenshotAt = 0;
};

class Display {
public:
    // Nothing, with the reason in error, when no target can be made.
    static std::unique_ptr<Display> Open(Engine& engine, const DisplayOptions& options, std::string& error);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool CloseRequested() const { return target_->CloseRequested(); }
    // The screenshot asked for was written (false before its time, or when writing failed).
    bool ScreenshotWritten() const { return screenshotWritten_; }
    RenderTarget& Target() { return *target_; }
    UiRenderer& Ui() { return *ui_; }
    ImGuiAdapter& Gui() { return *gui_; }

private:
    Display(Engine& engine, DisplayOptions options, std::unique_ptr<RenderTarget> target);
    void CollectInput();
    void Render();

    Engine& engine_;
    DisplayOptions options_;
    std::unique_ptr<RenderTarget> target_;
    std::unique_ptr<UiRenderer> ui_;
    std::unique_ptr<ImGuiAdapter> gui_;
    std::unique_ptr<ScopedCurrent<ImmediateGui>> guiCurrent_;
    double openedAt_ = 0;
    double lastFrame_ = 0;
    bool screenshotWritten_ = false;
    bool screenshotTried_ = false;
};

}  // namespace Platform
