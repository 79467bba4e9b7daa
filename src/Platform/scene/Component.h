// Component: behaviour attached to a scene object and driven by the scene's notifications:
// created (when it first becomes active), enabled, started (before its first per-frame step),
// the per-frame step, the GUI-drawing step, disabled, rectangle-size change and destroyed.
// Routines started on a component belong to it and end with it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/scene/Routine.h"

namespace Platform {

class SceneObject;

class Component {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component();

    // The registered type name (templates refer to components by it).
    virtual std::string TypeName() const { return "Component"; }

    // The assets of its archive that a template names (textures by asset name), handed once to
    // each component the template makes, before it is attached.
    using TemplateAssets =
        std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>, std::less<>>;
    virtual void TakeTemplateAssets(const TemplateAssets& /*assets*/) {}

    SceneObject& Object() const { return *object_; }
    // False before the component is attached and after its object is gone.
    bool HasObject() const { return object_ != nullptr; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, on an object active in the hierarchy, and not destroyed.
    bool IsActiveAndEnabled() const;
    bool IsDestroyed() const { return destroyed_; }

    // Runs the routine's first step now; it ends when it finishes or the component is destroyed.
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();

protected:
    // For types that allow one per object, from the created notification: when the object holds
    // an earlier live component of this exact type, this one is disabled and destroyed with a
    // warning, and true comes back.
    bool DropIfNotFirstOfItsType();

    virtual void OnCreated() {}
    virtual void OnEnabled() {}
    virtual void OnStarted() {}
    virtual void OnFrame() {}
    virtual void OnDrawGui() {}
    virtual void OnDisabled() {}
    virtual void OnRectSizeChanged() {}
    virtual void OnDestroyed() {}

    // Runs one notification; an exception ends that notification only and is logged with the
    // exception severity, as the host engine's notifications do.
    template <class F>
    void Notify(const char* what, F&& notification);

private:
    friend class SceneObject;
    friend class Scene;
    static void LogNotificationError(const Component& c, const char* what);
    void Activate();    // created + enabled notifications as they are due
    void Deactivate();  // disabled notification when it is due

    SceneObject* object_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;
    bool enabledNotified_ = false;
    bool started_ = false;
    bool destroyed_ = false;
};

template <class F>
void Component::Notify(const char* what, F&& notification) {
    try {
        notification();
    } catch (...) {
        LogNotificationError(*this, what);
    }
}

}  // namespace Platform
