/*
 * Makes the window or memory surface that frames are drawn on, clears, presents and reads it back,
 * and turns SDL's events into the program's input. Both factories fill the object step by step and
 * return null with a message on failure, leaving the destructor to release whatever was already
 * made. SDL counts rows from the top while the input and PixelAt count y from the bottom, so each
 * crossing flips y using the stored height. Touches live on between calls to PollEvents, which
 * ages them before it reads new events.
 */
#include "Platform/render/RenderTarget.h"

#include <SDL.h>

#include <algorithm>

namespace Platform {
namespace {

// Keys outside this list give None, which PollEvents drops.
KeyCode KeyOf(SDL_Keycode key) {
    switch (key) {
        case SDLK_BACKQUOTE:
            return KeyCode::BackQuote;
        case SDLK_ESCAPE:
            return KeyCode::Escape;
        case SDLK_RETURN:
            return KeyCode::Return;
        case SDLK_SPACE:
            return KeyCode::Space;
        case SDLK_BACKSPACE:
            return KeyCode::Backspace;
        case SDLK_TAB:
            return KeyCode::Tab;
        case SDLK_UP:
            return KeyCode::Up;
        case SDLK_DOWN:
            return KeyCode::Down;
        case SDLK_LEFT:
            return KeyCode::Left;
        case SDLK_RIGHT:
            return KeyCode::Right;
        default:
            return KeyCode::None;
    }
}

std::string SdlError(const char* what) {
    return std::string(what) + ": " + SDL_GetError();
}

}  // namespace

// Needs no video subsystem, so videoInitialised_ stays false and the destructor leaves SDL's video
// alone.
std::unique_ptr<RenderTarget> RenderTarget::Offscreen(int width, int height, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "the offscreen target needs a positive size";
        return nullptr;
    }
    std::unique_ptr<RenderTarget> t(new RenderTarget());
    t->width_ = width;
    t->height_ = height;
    t->surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!t->surface_) {
        error = SdlError("cannot make the offscreen surface");
        return nullptr;
    }
    // The renderer draws straight into the surface's memory, so the surface has to outlive it.
    t->renderer_ = SDL_CreateSoftwareRenderer(t->surface_);
    if (!t->renderer_) {
        error = SdlError("cannot make the software renderer");
        return nullptr;
    }
    return t;
}

std::unique_ptr<RenderTarget> RenderTarget::Window(int width, int height, const std::string& title,
                                                   std::string& error) {
    // A tap arrives as a touch; SDL's mouse copy of it would click twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SdlError("cannot start the video subsystem");
        return nullptr;
    }
    std::unique_ptr<RenderTarget> t(new RenderTarget());
    // Set before the window is made, so that a failure further down still shuts the subsystem down
    // when t is destroyed.
    t->videoInitialised_ = true;
    t->width_ = width;
    t->height_ = height;
    t->window_ =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
    if (!t->window_) {
        error = SdlError("cannot open the window");
        return nullptr;
    }
    t->renderer_ = SDL_CreateRenderer(t->window_, -1, 0);
    // When SDL's own choice of renderer fails, the software one is tried before giving up.
    if (!t->renderer_) t->renderer_ = SDL_CreateRenderer(t->window_, -1, SDL_RENDERER_SOFTWARE);
    if (!t->renderer_) {
        error = SdlError("cannot make the window's renderer");
        return nullptr;
    }
    return t;
}

// The renderer goes first because it draws on the surface or window; the video subsystem goes
// last, after its window.
RenderTarget::~RenderTarget() {
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
    if (window_) SDL_DestroyWindow(window_);
    if (videoInitialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void RenderTarget::Clear(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, r, g, b, 255);
    SDL_RenderClear(renderer_);
}

// After a present SDL treats the back buffer as invalid, so a window's frame has to be read before
// this call.
void RenderTarget::Present() {
    SDL_RenderPresent(renderer_);
}

bool RenderTarget::ReadPixels(std::vector<std::uint8_t>& rgba) const {
    // Rows are packed without padding: a 10 by 5 target gives 200 bytes, 40 per row.
    rgba.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
    return SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), width_ * 4) == 0;
}

// A point off the target and a failed read both give the default Rgba, all zeros.
Rgba RenderTarget::PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    // With a height of 600, y = 0 is row 599 and y = 599 is row 0.
    SDL_Rect one{x, height_ - 1 - y, 1, 1};
    std::uint8_t p[4] = {};
    if (SDL_RenderReadPixels(renderer_, &one, SDL_PIXELFORMAT_RGBA32, p, 4) != 0) return {};
    return {p[0], p[1], p[2], p[3]};
}

void RenderTarget::OnFinger(const SDL_Event& e) {
    const auto h = static_cast<float>(height_);
    // SDL gives finger positions as fractions of the window: at a height of 600, 0.25 from the top
    // becomes y = 450.
    const int id = static_cast<int>(e.tfinger.fingerId);
    const float x = e.tfinger.x * static_cast<float>(width_);
    const float y = h - e.tfinger.y * h;
    auto it =
        std::find_if(touches_.begin(), touches_.end(), [&](const Touch& t) { return t.fingerId == id; });
    if (it == touches_.end()) {
        touches_.push_back({id, x, y, 0, 0, TouchPhase::Began});
        it = touches_.end() - 1;
    }
    // The deltas need the previous position, so they come before it is overwritten; a touch added
    // just above gets zero.
    it->deltaX = x - it->x;
    it->deltaY = y - it->y;
    it->x = x;
    it->y = y;
    if (e.type == SDL_FINGERUP) {
        it->phase = TouchPhase::Ended;
    } else if (e.type == SDL_FINGERMOTION && it->phase != TouchPhase::Began) {
        it->phase = TouchPhase::Moved;
    }
}

void RenderTarget::PollEvents(Input& input) {
    if (!window_) return;
    // Ended touches were reported last frame; moving ones become stationary until they move.
    std::erase_if(touches_, [](const Touch& t) {
        return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    });
    for (auto& t : touches_) {
        t.phase = TouchPhase::Stationary;
        t.deltaX = t.deltaY = 0;
    }
    // Starts from the last known pointer, so position and held state carry over a frame without
    // mouse events.
    Pointer pointer = input.GetPointer();
    const auto h = static_cast<float>(height_);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT:
                closeRequested_ = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) closeRequested_ = true;
                break;
            case SDL_KEYDOWN:
                // Holding a key down makes SDL repeat the event; only the first one counts as a
                // press.
                if (!e.key.repeat) {
                    if (KeyCode k = KeyOf(e.key.keysym.sym); k != KeyCode::None) input.PressKey(k);
                }
                break;
            case SDL_MOUSEMOTION:
                pointer.x = static_cast<float>(e.motion.x);
                pointer.y = h - static_cast<float>(e.motion.y);
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    pointer = {static_cast<float>(e.button.x), h - static_cast<float>(e.button.y), true};
                }
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT) {
                    pointer = {static_cast<float>(e.button.x), h - static_cast<float>(e.button.y), false};
                    // A click is counted on release, at the point of release, wherever the button
                    // went down.
                    input.AddClick({pointer.x, pointer.y});
                }
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP:
                OnFinger(e);
                break;
            default:
                break;
        }
    }
    input.SetPointer(pointer);
    input.SetTouches(touches_);
}

}  // namespace Platform
