#include "Platform/scene/Component.h"

#include <typeinfo>

#include "Platform/core/ErrorText.h"
#include "Platform/core/Log.h"
#include "Platform/scene/Scene.h"

namespace Platform {

Component::~Component() {
    if (auto* s = Scheduler::CurrentOrNull()) s->StopAll(this);
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!object_ || destroyed_ || !object_->ActiveInHierarchy()) return;
    if (enabled) {
        Activate();
    } else {
        Deactivate();
    }
}

bool Component::DropIfNotFirstOfItsType() {
    const std::type_info& mine = typeid(*this);
    for (auto& c : object_->Components()) {
        const Component& other = *c;
        if (&other == this) return false;
        if (typeid(other) == mine && !other.IsDestroyed()) {
            Log::Warning(TypeName() + ": \"" + object_->Name() + "\" already has one; the second is removed");
            SetEnabled(false);
            object_->OwnerScene().Destroy(this);
            return true;
        }
    }
    return false;
}

bool Component::IsActiveAndEnabled() const {
    return enabled_ && !destroyed_ && object_ && object_->ActiveInHierarchy();
}

void Component::Activate() {
    if (destroyed_) return;
    if (!created_) {
        created_ = true;
        Notify("creation", [this] { OnCreated(); });
    }
    if (enabled_ && !enabledNotified_ && !destroyed_ && object_->ActiveInHierarchy()) {
        enabledNotified_ = true;
        Notify("enable", [this] { OnEnabled(); });
    }
}

void Component::Deactivate() {
    if (enabledNotified_) {
        enabledNotified_ = false;
        Notify("disable", [this] { OnDisabled(); });
    }
}

void Component::LogNotificationError(const Component& c, const char* what) {
    Log::Exception(ErrorText(std::current_exception()),
                   std::string("in the ") + what + " notification of " + c.TypeName());
}

RoutineId Component::StartRoutine(Routine routine) {
    return Scheduler::Current().Start(std::move(routine), this);
}

void Component::StopRoutine(RoutineId id) {
    Scheduler::Current().Stop(id);
}

void Component::StopAllRoutines() {
    Scheduler::Current().StopAll(this);
}

}  // namespace Platform
