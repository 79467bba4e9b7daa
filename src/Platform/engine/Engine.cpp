/*
 * Steps one program's frames and, between them, its I/O. RunFrame gives the scheduler the frame's
 * number and time before any scene step or routine runs, while PumpIo waits on the busy pumps and
 * then resumes routines through the same scheduler. The engine in force is looked up per thread.
 */
#include "Platform/engine/Engine.h"

#include <algorithm>
#include <stdexcept>

#include "Platform/core/Clock.h"
#include "Platform/core/Log.h"

namespace Platform {
namespace {
thread_local Engine* t_engine = nullptr;
}

Engine::Engine() {
    AddIoPump(http_);
    AddIoPump(io_);
    Log::MarkMainThread();
}

Engine::~Engine() = default;

Engine*& Engine::CurrentSlot() {
    return t_engine;
}

Engine& Engine::Current() {
    if (!t_engine) throw std::logic_error("no engine on this thread");
    return *t_engine;
}

Engine* Engine::CurrentOrNull() {
    return t_engine;
}

void Engine::AddIoPump(IoPump& pump) {
    // The list holds plain pointers, so a pump must be removed before it dies. Adding one twice
    // has no effect.
    if (std::find(pumps_.begin(), pumps_.end(), &pump) == pumps_.end()) pumps_.push_back(&pump);
}

void Engine::RemoveIoPump(IoPump& pump) {
    pumps_.erase(std::remove(pumps_.begin(), pumps_.end(), &pump), pumps_.end());
}

bool Engine::IoBusy() const {
    return std::any_of(pumps_.begin(), pumps_.end(), [](IoPump* p) { return p->Busy(); });
}

void Engine::PumpIo(std::chrono::milliseconds maxWait) {
    bool waited = false;
    for (auto* pump : pumps_) {
        if (pump->Busy()) {
            // Only the first busy pump gets the wait: with maxWait 16 ms and two busy pumps, the
            // second is asked with 0, so the waits do not add up to 32 ms.
            pump->Wait(waited ? std::chrono::milliseconds(0) : maxWait);
            waited = true;
        }
    }
    // Resuming after the loop lets a routine add or remove pumps without disturbing the iteration.
    scheduler_.ResumeReady();
}

void Engine::RunFrame() {
    ++frame_;
    scheduler_.BeginFrame(frame_, Clock::Current().RealtimeSinceStartup());
    if (collectInput) collectInput();
    scene_.RunStartStep();
    scene_.RunFrameStep();
    scheduler_.ResumeFrameWaits();
    scene_.RunGuiStep();
    if (render) render();
    scheduler_.ResumeEndOfFrame();
    scene_.FlushDestroyed();
    input_.EndFrame();
}

}  // namespace Platform
