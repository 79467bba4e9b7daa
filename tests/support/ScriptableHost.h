// ScriptableHost: a host bridge for tests, installed while it lives. A test decides whether there
// is an activity, its class name, whether its methods throw and which bridge operation throws;
// the host records every bridge operation and every method call it receives.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/core/Services.h"
#include "Platform/host/HostBridge.h"

namespace TestSupport {

class ScriptedActivity : public Platform::HostActivity {
public:
    explicit ScriptedActivity(std::string className) : className(std::move(className)) {}

    std::string ClassName() const override { return className; }
    void CallMethod(const std::string& name, const std::string& argument) override {
        calls.emplace_back(name, argument);
        if (methodThrows) throw Platform::HostBridgeError(errorMessage, errorStackTrace);
    }

    std::string className;
    bool methodThrows = false;
    std::string errorMessage = "java.lang.NoSuchMethodError: no method platformEventReport(String)";
    std::string errorStackTrace = "\tat host.Activity.platformEventReport(Native Method)";
    std::vector<std::pair<std::string, std::string>> calls;  // method, argument
};

class ScriptableHost : public Platform::HostBridge {
public:
    enum class FailAt { Nothing, FindPlayerClass, GetStaticObjectField, GetClassName, ReleaseClass };

    ScriptableHost() = default;
    ~ScriptableHost() override = default;
    ScriptableHost(const ScriptableHost&) = delete;
    ScriptableHost& operator=(const ScriptableHost&) = delete;

    // Puts an activity into "currentActivity" and returns it for further scripting.
    std::shared_ptr<ScriptedActivity> InstallActivity(std::string className) {
        auto activity = std::make_shared<ScriptedActivity>(std::move(className));
        SetCurrentActivity(activity);
        return activity;
    }

    Platform::HostClass FindPlayerClass() override {
        Record("FindPlayerClass", FailAt::FindPlayerClass);
        return HostBridge::FindPlayerClass();
    }
    Platform::HostObject GetStaticObjectField(Platform::HostClass playerClass,
                                              const std::string& field) override {
        Record("GetStaticObjectField " + field, FailAt::GetStaticObjectField);
        return HostBridge::GetStaticObjectField(playerClass, field);
    }
    std::string GetClassName(const Platform::HostObject& object) override {
        Record("GetClassName", FailAt::GetClassName);
        return HostBridge::GetClassName(object);
    }
    void CallInstanceMethod(const Platform::HostObject& object, const std::string& method,
                            const std::string& argument) override {
        operations.push_back("CallInstanceMethod " + method);
        HostBridge::CallInstanceMethod(object, method, argument);
    }
    void ReleaseClass(Platform::HostClass playerClass) override {
        HostBridge::ReleaseClass(playerClass);
        Record("ReleaseClass", FailAt::ReleaseClass);
    }

    int Count(const std::string& operation) const {
        int n = 0;
        for (auto& o : operations) n += o == operation;
        return n;
    }

    FailAt failAt = FailAt::Nothing;
    std::string failMessage = "java.lang.ClassNotFoundException: player class";
    std::vector<std::string> operations;

private:
    void Record(const std::string& operation, FailAt point) {
        operations.push_back(operation);
        if (failAt == point) throw Platform::HostBridgeError(failMessage, "\tat bridge." + operation);
    }

    // The bridge in force while this host lives.
    Platform::ScopedCurrent<Platform::HostBridge> current_{this};
};

}  // namespace TestSupport
