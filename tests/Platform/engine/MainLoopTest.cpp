#include "Platform/engine/MainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "Platform/core/Clock.h"
#include "Platform/scene/Component.h"
#include "Platform/scene/Scene.h"
#include "Platform/scene/SceneObject.h"

using namespace Platform;

namespace {

// A pump whose operations finish on the next Wait, like a fast local transfer.
class InstantPump : public IoPump {
public:
    std::deque<Completion*> pending;
    bool Busy() const override { return !pending.empty(); }
    void Wait(std::chrono::milliseconds) override {
        auto batch = std::move(pending);
        pending.clear();
        for (auto* c : batch) c->Set();
    }
};

Routine SequentialOps(InstantPump& pump, int count, int& done) {
    for (int i = 0; i < count; ++i) {
        Completion c;
        pump.pending.push_back(&c);
        co_await c;
        ++done;
    }
}

}  // namespace

TEST(MainLoop, FinishedIoResumesRoutinesWithoutWaitingForTheNextFrame) {
    Engine engine;
    InstantPump pump;
    engine.AddIoPump(pump);
    int done = 0;
    engine.Routines().Start(SequentialOps(pump, 200, done));
    MainLoop loop(engine, {.framesPerSecond = 20, .maxSeconds = 10});
    EXPECT_TRUE(loop.Run([&] { return done == 200; }));
    // At 20 frames per second, one operation per frame would take 200 frames.
    EXPECT_LE(engine.FrameCount(), 3u);
}

// A frame step slower than the frame time, as drawing on a loaded machine can be.
class SlowFrame : public Component {
protected:
    void OnFrame() override { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }
};

TEST(MainLoop, FramesThatRunLateStillPumpTheirIo) {
    Engine engine;
    InstantPump pump;
    engine.AddIoPump(pump);
    engine.GetScene().CreateObject("slow")->AddComponent<SlowFrame>();
    int done = 0;
    engine.Routines().Start(SequentialOps(pump, 20, done));
    // Every frame is late at 1,000 frames per second: no time is ever left to wait.
    MainLoop loop(engine, {.framesPerSecond = 1000, .maxSeconds = 10});
    EXPECT_TRUE(loop.Run([&] { return done == 20; }));
    EXPECT_LE(engine.FrameCount(), 25u);
}

TEST(MainLoop, StopsAtItsTimeLimit) {
    Engine engine;
    MainLoop loop(engine, {.framesPerSecond = 100, .maxSeconds = 0.05});
    EXPECT_FALSE(loop.Run([] { return false; }));
    EXPECT_GE(engine.FrameCount(), 3u);
}
