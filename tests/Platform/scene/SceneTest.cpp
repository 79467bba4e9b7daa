#include "Platform/scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/core/Log.h"
#include "Platform/engine/Engine.h"
#include "support/FrameHarness.h"
#include "support/LiveCount.h"

using namespace Platform;
using TestSupport::FrameHarness;

namespace {

std::vector<std::string> g_trace;

class Recorder : public Component {
public:
    explicit Recorder(std::string tag) : tag_(std::move(tag)) {}
    std::string tag_;
    bool waitAtEnd = false;

protected:
    void OnCreated() override { g_trace.push_back(tag_ + ":created"); }
    void OnEnabled() override { g_trace.push_back(tag_ + ":enabled"); }
    void OnStarted() override {
        g_trace.push_back(tag_ + ":started");
        StartRoutine(Steps());
    }
    void OnFrame() override { g_trace.push_back(tag_ + ":frame"); }
    void OnDrawGui() override { g_trace.push_back(tag_ + ":gui"); }
    void OnDisabled() override { g_trace.push_back(tag_ + ":disabled"); }
    void OnDestroyed() override { g_trace.push_back(tag_ + ":destroyed"); }

private:
    Routine Steps() {
        EndOfFrame end;
        for (;;) {
            co_await NextFrame();
            g_trace.push_back(tag_ + ":routine");
            co_await end;
            g_trace.push_back(tag_ + ":endofframe");
        }
    }
};

using Counted = TestSupport::LiveCount;

class Waiting : public Component {
protected:
    void OnStarted() override {
        StartRoutine([]() -> Routine {
            Counted c;
            co_await WaitSeconds(100);
        }());
    }
};

}  // namespace

TEST(Scene, FrameRunsItsStepsInOrder) {
    FrameHarness h;
    g_trace.clear();
    auto obj = h.engine.GetScene().CreateObject("A");
    obj->AddComponent<Recorder>("a");
    EXPECT_EQ(g_trace, (std::vector<std::string>{"a:created", "a:enabled"}));
    g_trace.clear();
    h.Step();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"a:started", "a:frame", "a:gui"}));
    g_trace.clear();
    h.Step();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"a:frame", "a:routine", "a:gui", "a:endofframe"}));
}

TEST(Scene, InactiveObjectsDeferCreationUntilActivated) {
    FrameHarness h;
    g_trace.clear();
    auto parent = h.engine.GetScene().CreateObject("P");
    parent->SetActive(false);
    auto child = h.engine.GetScene().CreateObject("C", parent.get());
    child->AddComponent<Recorder>("c");
    h.Step();
    EXPECT_TRUE(g_trace.empty());
    parent->SetActive(true);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"c:created", "c:enabled"}));
    parent->SetActive(false);
    EXPECT_EQ(g_trace.back(), "c:disabled");
}

TEST(Scene, FindsActiveObjectsByPath) {
    FrameHarness h;
    auto& scene = h.engine.GetScene();
    auto view = scene.CreateObject("StartView");
    auto image = scene.CreateObject("RawImage", view.get());
    EXPECT_EQ(scene.Find("StartView/RawImage"), image.get());
    EXPECT_EQ(scene.Find("StartView"), view.get());
    EXPECT_EQ(view->FindChild("RawImage"), image.get());
    image->SetActive(false);
    EXPECT_EQ(scene.Find("StartView/RawImage"), nullptr);
    EXPECT_EQ(view->FindChild("RawImage"), image.get());
    EXPECT_EQ(scene.Find("Missing/RawImage"), nullptr);
}

TEST(Scene, DestroyIsDeferredAndTakesChildrenAndTheirRoutines) {
    FrameHarness h;
    g_trace.clear();
    auto& scene = h.engine.GetScene();
    auto root = scene.CreateObject("Root");
    auto child = scene.CreateObject("Child", root.get());
    child->AddComponent<Recorder>("child");
    child->AddComponent<Waiting>();
    h.Step();
    EXPECT_EQ(Counted::live, 1);
    scene.Destroy(root.get());
    EXPECT_TRUE(child->IsDestroyed());
    EXPECT_EQ(scene.Roots().size(), 1u);  // still there until the frame ends
    g_trace.clear();
    h.Step();
    EXPECT_TRUE(scene.Roots().empty());
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(g_trace.back(), "child:destroyed");
    EXPECT_EQ(h.engine.Routines().RunningCount(), 0u);
}

TEST(Scene, ReparentingKeepsTheObjectAndFollowsActivation) {
    FrameHarness h;
    auto& scene = h.engine.GetScene();
    auto a = scene.CreateObject("A");
    auto b = scene.CreateObject("B");
    b->SetActive(false);
    auto c = scene.CreateObject("C", a.get());
    c->SetParent(b.get());
    EXPECT_EQ(c->Parent(), b.get());
    EXPECT_TRUE(a->Children().empty());
    EXPECT_FALSE(c->ActiveInHierarchy());
    EXPECT_THROW(b->SetParent(c.get()), std::invalid_argument);
}

namespace {
class Throwing : public Component {
public:
    int frames = 0;
    std::string TypeName() const override { return "Throwing"; }

protected:
    void OnFrame() override {
        ++frames;
        throw std::runtime_error("frame failed");
    }
};
}  // namespace

TEST(Scene, AFailingNotificationIsLoggedAndTheFrameGoesOn) {
    FrameHarness h;
    LogCapture log;
    g_trace.clear();
    auto& scene = h.engine.GetScene();
    auto bad = scene.CreateObject("Bad")->AddComponent<Throwing>();
    scene.CreateObject("Good")->AddComponent<Recorder>("good");
    h.Step(2);
    EXPECT_EQ(bad->frames, 2);
    EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "good:frame"), 2);
    auto lines = log.Lines();
    auto failures = std::count_if(lines.begin(), lines.end(), [](auto& l) {
        return l.type == LogType::Exception && l.message == "frame failed" &&
               l.stackTrace == "in the frame notification of Throwing";
    });
    EXPECT_EQ(failures, 2);
}
