#include "Platform/engine/MainLoop.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "Platform/core/Clock.h"

namespace Platform {

bool MainLoop::Run(const std::function<bool()>& stop) {
    auto& clock = Clock::Current();
    const double start = clock.RealtimeSinceStartup();
    const double frameTime = options_.framesPerSecond > 0 ? 1.0 / options_.framesPerSecond : 0.0;
    double nextFrame = start;
    for (;;) {
        engine_.RunFrame();
        if (stop && stop()) return true;
        nextFrame += frameTime;
        double now = clock.RealtimeSinceStartup();
        if (options_.maxSeconds > 0 && now - start >= options_.maxSeconds) return false;
        // A loop that fell behind does not try to catch up with a burst of frames.
        if (nextFrame < now - frameTime) nextFrame = now;
        // Finished I/O resumes its routines after every frame, also after one that ran late and
        // leaves no time to wait: slow frames must not starve the update.
        if (engine_.IoBusy()) {
            engine_.PumpIo(std::chrono::milliseconds(0));
            if (stop && stop()) return true;
        }
        while ((now = clock.RealtimeSinceStartup()) < nextFrame) {
            auto remaining = std::chrono::duration<double>(nextFrame - now);
            auto ms = std::max<std::chrono::milliseconds>(
                std::chrono::milliseconds(0),
                std::chrono::duration_cast<std::chrono::milliseconds>(remaining));
            if (engine_.IoBusy()) {
                engine_.PumpIo(ms);
                if (stop && stop()) return true;
            } else {
                std::this_thread::sleep_for(remaining);
            }
        }
    }
}

}  // namespace Platform
