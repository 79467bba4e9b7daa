/*
 * Ties the render target, the UI renderer and the GUI to the engine through two hooks, set in the
 * constructor and cleared in the destructor. CollectInput begins the GUI frame that Render later
 * ends, so the engine has to call them in that order within a frame. Frame steps and the
 * screenshot's due time are both measured on the clock's realtime since startup.
 */
#include "Platform/render/Display.h"

#include <utility>

#include "Platform/core/Clock.h"
#include "Platform/core/Log.h"
#include "Platform/engine/Engine.h"
#include "Platform/render/Screenshot.h"
#include "Platform/ui/UiHitTest.h"

namespace Platform {

std::unique_ptr<Display> Display::Open(Engine& engine, const DisplayOptions& options, std::string& error) {
    auto target = options.window ? RenderTarget::Window(options.width, options.height, options.title, error)
                                 : RenderTarget::Offscreen(options.width, options.height, error);
    if (!target) return nullptr;
    return std::unique_ptr<Display>(new Display(engine, options, std::move(target)));
}

Display::Display(Engine& engine, DisplayOptions options, std::unique_ptr<RenderTarget> target)
    : engine_(engine), options_(std::move(options)), target_(std::move(target)) {
    ui_ = std::make_unique<UiRenderer>(*target_);
    gui_ = std::make_unique<ImGuiAdapter>(target_->Renderer(), target_->Width(), target_->Height());
    guiCurrent_ = std::make_unique<ScopedCurrent<ImmediateGui>>(gui_.get());
    openedAt_ = lastFrame_ = Clock::Current().RealtimeSinceStartup();
    engine_.collectInput = [this] { CollectInput(); };
    engine_.render = [this] { Render(); };
}

Display::~Display() {
    // The hooks capture this, so they are cleared before the members they use are destroyed.
    engine_.collectInput = nullptr;
    engine_.render = nullptr;
}

void Display::CollectInput() {
    Input& input = engine_.GetInput();
    target_->PollEvents(input);
    const double now = Clock::Current().RealtimeSinceStartup();
    gui_->BeginFrame(input, static_cast<float>(now - lastFrame_));
    lastFrame_ = now;
    // Asked only after BeginFrame, since ImGui decides in its NewFrame whether it wants the mouse.
    if (!gui_->WantsPointer()) UiHitTest::Deliver(engine_.GetScene(), input);
}

void Display::Render() {
    ui_->Draw(engine_.GetScene());
    gui_->EndFrame();
    if (!options_.screenshotPath.empty() && !screenshotTried_ &&
        Clock::Current().RealtimeSinceStartup() - openedAt_ >= options_.screenshotAt) {
        // Set before the attempt, so a failed write is logged once and not tried again on each
        // later frame.
        screenshotTried_ = true;
        std::string error;
        screenshotWritten_ = Screenshot::WritePng(*target_, options_.screenshotPath, error);
        if (screenshotWritten_) {
            Log::Info("screenshot " + options_.screenshotPath);
        } else {
            Log::Error("screenshot failed: " + error);
        }
    }
    // Present comes after the screenshot because the drawn pixels need not survive it.
    target_->Present();
}

}  // namespace Platform
