// RenderTarget: where frames are drawn with SDL's 2D renderer. A desktop window, or an offscreen
// image of the same kind for headless runs (a software renderer on a memory surface: no display
// and no video driver needed), so tests and screenshots work anywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/input/Input.h"

struct SDL_Renderer;
struct SDL_Window;
struct SDL_Surface;
union SDL_Event;

namespace Platform {

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

class RenderTarget {
public:
    // Nothing, with the reason in error, when SDL cannot make one.
    static std::unique_ptr<RenderTarget> Offscreen(int width, int height, std::string& error);
    static std::unique_ptr<RenderTarget> Window(int width, int height, const std::string& title,
                                                std::string& error);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool IsWindow() const { return window_ != nullptr; }
    SDL_Renderer* Renderer() const { return renderer_; }

    void Clear(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    void Present();

    // The frame as drawn, rows from the top, 4 bytes (RGBA) per pixel; false when it cannot be read.
    bool ReadPixels(std::vector<std::uint8_t>& rgba) const;
    // One pixel, x from the left and y up from the bottom as the UI model counts.
    Rgba PixelAt(int x, int y) const;

    // Window events into input: key presses, mouse clicks and position, touches (positions in
    // pixels, y up). Nothing for an offscreen target.
    void PollEvents(Input& input);
    // The window was asked to close.
    bool CloseRequested() const { return closeRequested_; }

private:
    RenderTarget() = default;
    // A touch began, moved or ended: its entry in touches_ follows it.
    void OnFinger(const SDL_Event& e);
    int width_ = 0;
    int height_ = 0;
    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    bool closeRequested_ = false;
    bool videoInitialised_ = false;
    std::vector<Touch> touches_;
};

}  // namespace Platform
