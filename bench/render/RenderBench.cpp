// 1,000 frames of the start scene with the network-error dialog shown, offscreen at 1280x720,
// against 1,000 frames that only clear and present; allocations counted per frame once the
// textures and glyphs are made.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "Base/NetworkErrorDialog.h"
#include "Platform/core/Clock.h"
#include "Platform/core/Services.h"
#include "Platform/engine/Engine.h"
#include "Platform/host/Application.h"
#include "Platform/render/Display.h"
#include "Platform/ui/UiSlider.h"
#include "Platform/ui/UiText.h"
#include "StartScene.h"

namespace {
std::atomic<long long> g_allocations{0};
}

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1000;
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    Platform::ManualClock clock;
    const Platform::ScopedCurrent<Platform::Clock> useClock(&clock);
    Platform::Application app("", nullptr);
    app.SetScreenSize(kWidth, kHeight);
    const Platform::ScopedCurrent<Platform::Application> useApp(&app);

    struct Result {
        double ms = 0;
        long long allocations = 0;
    };
    auto measure = [&](Platform::Display& display, Platform::Engine& engine, bool scene) {
        auto frame = [&] {
            if (scene) {
                engine.collectInput();
                engine.render();
            } else {
                display.Target().Clear(0, 0, 0);
                display.Target().Present();
            }
        };
        for (int i = 0; i < 30; ++i) frame();  // textures, glyphs and the GUI's buffers made
        const long long before = g_allocations.load();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) frame();
        const auto end = std::chrono::steady_clock::now();
        return Result{std::chrono::duration<double, std::milli>(end - start).count(),
                      g_allocations.load() - before};
    };

    Result empty;
    Result full;
    {
        Platform::Engine engine;
        std::string error;
        auto display = Platform::Display::Open(engine, {.width = kWidth, .height = kHeight}, error);
        if (!display) {
            std::fprintf(stderr, "render_bench: %s\n", error.c_str());
            return 1;
        }
        empty = measure(*display, engine, false);
        auto launcherless = Launcher::BuildStartScene(engine.GetScene());
        engine.GetScene().Find("LaunchCanvas/UpdateTip")->GetComponent<Platform::UiText>()->SetText("45%");
        engine.GetScene()
            .Find("LaunchCanvas/ProgressBar")
            ->GetComponent<Platform::UiSlider>()
            ->SetValue(0.45f);
        NetworkErrorDialog::Build(engine.GetScene(), "Network Error");
        full = measure(*display, engine, true);
    }
    std::printf("| frames (%dx%d, offscreen) | total ms | ms per frame | allocations per frame |\n", kWidth,
                kHeight);
    std::printf("|---|---|---|---|\n");
    std::printf("| clear + present | %.1f | %.3f | %.2f |\n", empty.ms, empty.ms / frames,
                static_cast<double>(empty.allocations) / frames);
    std::printf("| start scene + dialog | %.1f | %.3f | %.2f |\n", full.ms, full.ms / frames,
                static_cast<double>(full.allocations) / frames);
    std::printf("ratio %.2f (target at most 3.00), allocations per frame %.2f (target 0)\n",
                full.ms / empty.ms, static_cast<double>(full.allocations) / frames);
    return 0;
}
