#include "Platform/host/HostBridge.h"

namespace Platform {
namespace {
std::atomic<HostBridge*> g_installed{nullptr};

HostBridge& DefaultBridge() {
    static HostBridge bridge;
    return bridge;
}
}  // namespace

HostClass HostBridge::FindPlayerClass() {
    ++openClasses_;
    return {nextClassId_++};
}

HostObject HostBridge::GetStaticObjectField(HostClass playerClass, const std::string& field) {
    if (playerClass.id == 0) throw HostBridgeError("invalid class handle", "");
    if (field != "currentActivity") {
        throw HostBridgeError(
            "java.lang.NoSuchFieldError: no static field \"" + field + "\" in the player class", "");
    }
    return currentActivity_;
}

std::string HostBridge::GetClassName(const HostObject& object) {
    if (!object) throw HostBridgeError("java.lang.NullPointerException: getClass() on a null object", "");
    return object->ClassName();
}

void HostBridge::CallInstanceMethod(const HostObject& object, const std::string& method,
                                    const std::string& argument) {
    if (!object)
        throw HostBridgeError("java.lang.NullPointerException: " + method + "() on a null object", "");
    object->CallMethod(method, argument);
}

void HostBridge::ReleaseClass(HostClass playerClass) {
    if (playerClass.id != 0 && openClasses_ > 0) --openClasses_;
}

HostBridge& HostBridge::Current() {
    HostBridge* installed = g_installed.load();
    return installed ? *installed : DefaultBridge();
}

std::atomic<HostBridge*>& HostBridge::CurrentSlot() {
    return g_installed;
}

}  // namespace Platform
