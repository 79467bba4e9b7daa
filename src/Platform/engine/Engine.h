// Engine: the scene, the routine scheduler and the I/O pumps of one running program, and the
// frame in its fixed order:
//   1 input; 2 start notifications; 3 per-frame steps; 4 routines whose wait is over;
//   5 GUI drawing; 6 rendering; 7 end-of-frame routines; 8 deferred destruction.
// Between frames the loop waits on the I/O pumps (PumpIo), so a finished request resumes its
// routine at once rather than at the next frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "Platform/core/Services.h"
#include "Platform/input/Input.h"
#include "Platform/net/HttpClient.h"
#include "Platform/scene/IoPump.h"
#include "Platform/scene/Routine.h"
#include "Platform/scene/Scene.h"
#include "Platform/storage/IoWorker.h"

namespace Platform {

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Current();
    static Engine* CurrentOrNull();
    static Engine*& CurrentSlot();

    Scheduler& Routines() { return scheduler_; }
    // The engine's HTTP client, current while the engine lives and pumped between frames.
    HttpClient& Http() { return http_; }
    // The engine's I/O worker, current while the engine lives and pumped between frames.
    IoWorker& Io() { return io_; }
    Scene& GetScene() { return scene_; }
    // What the player did this frame; current while the engine lives.
    Input& GetInput() { return input_; }

    void AddIoPump(IoPump& pump);
    void RemoveIoPump(IoPump& pump);
    bool IoBusy() const;

    // Frame hooks (steps 1 and 6); empty by default.
    std::function<void()> collectInput;
    std::function<void()> render;

    void RunFrame();
    // Waits up to maxWait on busy pumps, then resumes the routines whose requests finished.
    void PumpIo(std::chrono::milliseconds maxWait);
    std::uint64_t FrameCount() const { return frame_; }

private:
    // Declared first so it goes last: routine frames release their requests into it.
    HttpClient http_;
    // Before the scheduler, so it outlives the routines that await it; it finishes its queue.
    IoWorker io_;
    ScopedCurrent<IoWorker> ioCurrent_{&io_};
    Input input_;
    ScopedCurrent<Input> inputCurrent_{&input_};
    Scheduler scheduler_;
    Scene scene_;
    std::vector<IoPump*> pumps_;
    std::uint64_t frame_ = 0;
    ScopedCurrent<Engine> current_{this};
};

}  // namespace Platform
