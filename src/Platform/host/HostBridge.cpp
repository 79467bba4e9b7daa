#include "Platform/host/HostBridge.h"

namespace Platform {
namespace {
HostBridge* g_installed = nullptr;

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
    return g_installed ? *g_installed : DefaultBridge();
}

void HostBridge::SetCurrent(HostBridge* bridge) {
    g_installed = bridge;
}

}  // namespace Platform
