// ConsoleBed: the developer console on a manual-clock engine, with a directory app package (for
// "Console.txt"), stored preferences (for the three-day gate), a fixed device identity and a
// recording immediate-mode GUI. Process-wide state is reset before and after, so the link of one
// test never reaches the next.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Base/Scripts/LoadDllConsole.h"
#include "Platform/core/Clock.h"
#include "Platform/core/Log.h"
#include "Platform/core/ProcessState.h"
#include "Platform/core/Services.h"
#include "Platform/host/Application.h"
#include "Platform/host/DeviceIdentity.h"
#include "Platform/scene/ComponentRegistry.h"
#include "Platform/storage/AppPackage.h"
#include "Platform/storage/FileSystem.h"
#include "Platform/storage/Preferences.h"
#include "support/FrameHarness.h"
#include "support/RecordingGui.h"
#include "support/TempDir.h"

// Private state of the console for tests (LoadDllConsole befriends this class).
class LoadDllConsoleTestAccess {
public:
    using Console = TKBase::LoadDllConsole;
    static std::vector<std::string> Messages(const Console& c) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < c.logs.size(); ++i) out.emplace_back(c.logs[i].message);
        return out;
    }
    // Each entry as "message|stack trace|type number".
    static std::vector<std::string> Entries(const Console& c) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < c.logs.size(); ++i) {
            const auto e = c.logs[i];
            out.push_back(std::string(e.message) + "|" + std::string(e.stackTrace) + "|" +
                          std::to_string(static_cast<int>(e.type)));
        }
        return out;
    }
    static void ClearList(Console& c) { c.logs.clear(); }
    static std::size_t Count(const Console& c) { return c.logs.size(); }
    static bool Visible(const Console& c) { return c.visible; }
    static bool ErrorButton(const Console& c) { return c._ShowErrorButton; }
    static bool Reconnecting(const Console& c) { return c._bReConnecting; }
    static bool Collapse(const Console& c) { return c.collapse; }
    static void SetCollapse(Console& c, bool on) { c.collapse = on; }
    static Platform::GuiRect WindowRect(const Console& c) { return c.windowRect; }
    static Platform::GuiVec2 Scroll(const Console& c) { return c.scrollPosition; }
    static bool Gate(Console& c, int days) { return c.IsWithinRecentDaysPrefStore(days); }
};

namespace TestSupport {

class ConsoleBed {
public:
    static constexpr const char* kLastExecuteKey = "ConsoleLastExecuteTime";

    explicit ConsoleBed(int width = 1920, int height = 1080, double frameSeconds = 1.0 / 60)
        : harness(frameSeconds) {
        Platform::ProcessState::ResetAll();
        std::filesystem::create_directories(dir.Path() / "pkg" / "assets");
        std::filesystem::create_directories(dir.Path() / "data");
        app = std::make_unique<Platform::Application>(
            (dir.Path() / "data").string(), Platform::AppPackage::Open((dir.Path() / "pkg").string()));
        app->SetScreenSize(width, height);
        useApp.emplace(app.get());
        preferences = std::make_unique<Platform::Preferences>(dir.Path() / "data");
        usePreferences.emplace(preferences.get());
    }
    ~ConsoleBed() {
        console.reset();
        auto& scene = harness.engine.GetScene();
        for (auto& root : std::vector(scene.Roots())) scene.Destroy(root.get());
        scene.FlushDestroyed();
        Platform::ProcessState::ResetAll();
        usePreferences.reset();
        useApp.reset();
    }
    ConsoleBed(const ConsoleBed&) = delete;
    ConsoleBed& operator=(const ConsoleBed&) = delete;

    // Stores an execute time a day ago, so the gate passes in every time zone.
    void AllowConnect() {
        const auto now = Platform::Clock::ToUnixSeconds(harness.clock.Now());
        preferences->SetInt(kLastExecuteKey, static_cast<std::int32_t>(now - 86400));
    }
    void WriteEndpoint(const std::string& text) {
        Platform::FileSystem::WriteAllText(dir.Path() / "pkg" / "assets" / "Console.txt", text);
    }
    // Places the component (through the registry, as a template would) and runs its first frame.
    std::shared_ptr<TKBase::LoadDllConsole> Place(const nlohmann::json& fields = nlohmann::json::object()) {
        auto object = harness.engine.GetScene().CreateObject("Console");
        auto component = Platform::ComponentRegistry::Instance().Create("LoadDllConsole", fields);
        object->Attach(component);
        console = std::dynamic_pointer_cast<TKBase::LoadDllConsole>(component);
        harness.Step();
        return console;
    }
    // One frame drawn afresh into the recording GUI.
    void DrawFrame() {
        gui.BeginFrame();
        harness.Step();
    }

    TempDir dir;
    FrameHarness harness;
    Platform::LogCapture log;
    RecordingGui gui;
    Platform::ScopedCurrent<Platform::ImmediateGui> guiCurrent{&gui};
    Platform::DeviceIdentity identity{"test-host", "Test Model", "0123456789abcdef"};
    Platform::ScopedCurrent<Platform::DeviceIdentity> identityCurrent{&identity};
    std::unique_ptr<Platform::Application> app;
    std::unique_ptr<Platform::Preferences> preferences;
    std::optional<Platform::ScopedCurrent<Platform::Application>> useApp;
    std::optional<Platform::ScopedCurrent<Platform::Preferences>> usePreferences;
    std::shared_ptr<TKBase::LoadDllConsole> console;
};

}  // namespace TestSupport
