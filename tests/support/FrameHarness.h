// FrameHarness: an engine on a manual clock for tests. Each frame advances the clock by a fixed
// step, so waits of seconds need no real waiting; I/O (real sockets) is pumped with short real
// waits while it is busy.
#pragma once

#include <chrono>
#include <functional>

#include "Platform/core/Clock.h"
#include "Platform/core/Services.h"
#include "Platform/engine/Engine.h"

namespace TestSupport {

class FrameHarness {
public:
    explicit FrameHarness(double frameSeconds = 1.0 / 60) : frameSeconds_(frameSeconds) {}
    ~FrameHarness() = default;
    FrameHarness(const FrameHarness&) = delete;
    FrameHarness& operator=(const FrameHarness&) = delete;

    // Runs n frames, pumping I/O without blocking between them.
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            clock.Advance(frameSeconds_);
            engine.RunFrame();
            engine.PumpIo(std::chrono::milliseconds(0));
        }
    }

    // Runs frames until the condition holds; busy I/O gets up to ioWait of real time per frame.
    // Returns false when maxFrames ran out first.
    bool RunUntil(const std::function<bool()>& condition, int maxFrames = 6000,
                  std::chrono::milliseconds ioWait = std::chrono::milliseconds(20)) {
        for (int i = 0; i < maxFrames; ++i) {
            if (condition()) return true;
            if (engine.IoBusy()) engine.PumpIo(ioWait);
            if (condition()) return true;
            Step();
        }
        return condition();
    }

    Platform::ManualClock clock;
    Platform::ScopedCurrent<Platform::Clock> useClock{&clock};
    Platform::Engine engine;

private:
    double frameSeconds_;
};

}  // namespace TestSupport
