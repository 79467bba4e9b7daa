// HostBridge: the way to the host activity that a mobile build talks to through its Java bridge:
// open the player class, read its static field "currentActivity", ask the object for its class
// name (getClass().getName()), call an instance method with one string, release the class handle.
// Here there is no Java side: the bridge serves a HostActivity object that the program installs
// (DesktopHostActivity in the launcher, a scripted one in tests), or none.
// Failures of the bridge or the host come as HostBridgeError with the host's stack trace.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace Platform {

class HostBridgeError : public std::runtime_error {
public:
    HostBridgeError(const std::string& message, std::string stackTrace)
        : std::runtime_error(message), stackTrace_(std::move(stackTrace)) {}
    const std::string& StackTrace() const { return stackTrace_; }

private:
    std::string stackTrace_;
};

// The host's activity object.
class HostActivity {
public:
    virtual ~HostActivity() = default;
    // The fully qualified class name ("com.example.MainActivity").
    virtual std::string ClassName() const = 0;
    // Calls the instance method name(String); throws HostBridgeError when it fails or is missing.
    virtual void CallMethod(const std::string& name, const std::string& argument) = 0;
};

// A handle on a host object; null is the host's null.
using HostObject = std::shared_ptr<HostActivity>;

// A handle on an opened host class; released with HostBridge::ReleaseClass.
struct HostClass {
    std::uint64_t id = 0;
};

class HostBridge {
public:
    virtual ~HostBridge() = default;

    virtual HostClass FindPlayerClass();
    // Reads a static object field of the class; only "currentActivity" exists.
    virtual HostObject GetStaticObjectField(HostClass playerClass, const std::string& field);
    // getClass().getName() on the object.
    virtual std::string GetClassName(const HostObject& object);
    virtual void CallInstanceMethod(const HostObject& object, const std::string& method,
                                    const std::string& argument);
    virtual void ReleaseClass(HostClass playerClass);

    // What "currentActivity" holds; none until the program installs one.
    void SetCurrentActivity(HostObject activity) { currentActivity_ = std::move(activity); }
    const HostObject& CurrentActivity() const { return currentActivity_; }
    // Class handles opened and not yet released.
    int OpenClassHandles() const { return openClasses_; }

    // The bridge in force: the installed one, else a process-wide default bridge.
    static HostBridge& Current();
    // The slot that ScopedCurrent<HostBridge> installs into (core/Services.h).
    static std::atomic<HostBridge*>& CurrentSlot();

private:
    HostObject currentActivity_;
    std::uint64_t nextClassId_ = 1;
    int openClasses_ = 0;
};

}  // namespace Platform
