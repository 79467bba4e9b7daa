// MainLoop: the programs' real-time loop: frames at a capped rate, waiting on the engine's I/O
// between frames so that finished requests are handled as soon as they finish.
#pragma once

#include <functional>

#include "Platform/engine/Engine.h"

namespace Platform {

struct MainLoopOptions {
    double framesPerSecond = 60;
    double maxSeconds = 0;  // 0: no limit
};

class MainLoop {
public:
    MainLoop(Engine& engine, MainLoopOptions options) : engine_(engine), options_(options) {}
    // Runs frames until `stop` returns true (checked after each frame) or the time limit.
    // Returns true when `stop` ended it, false when the limit did.
    bool Run(const std::function<bool()>& stop = {});

private:
    Engine& engine_;
    MainLoopOptions options_;
};

}  // namespace Platform
