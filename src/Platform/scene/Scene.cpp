// The scene tree and its notification steps. Each step works on a snapshot of the components,
// so components added or destroyed during a step never invalidate the iteration.
#include "Platform/scene/Scene.h"

#include <algorithm>
#include <stdexcept>

namespace Platform {
namespace {
thread_local Scene* t_scene = nullptr;

// Cuts the first name off path and leaves the rest: "StartView/RawImage" returns "StartView" and
// leaves "RawImage". Without a slash the whole text is returned and path becomes empty, which ends
// the loop in Descend. A trailing slash makes no difference, while a doubled one yields an empty
// name.
std::string_view NextSegment(std::string_view& path) {
    auto slash = path.find('/');
    std::string_view head = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    return head;
}
}  // namespace

// ---- SceneObject ----

SceneObject::SceneObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {}

SceneObject::~SceneObject() {
    for (auto& c : components_) c->object_ = nullptr;
}

bool SceneObject::ActiveInHierarchy() const {
    for (const SceneObject* o = this; o; o = o->parent_) {
        if (!o->activeSelf_) return false;
    }
    return true;
}

// Under an inactive ancestor only the flag is stored, since the effective state does not change;
// the components hear of it when that ancestor is switched on.
void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    bool parentActive = !parent_ || parent_->ActiveInHierarchy();
    activeSelf_ = active;
    if (parentActive && !destroyed_) PropagateActivation(active);
}

void SceneObject::PropagateActivation(bool nowActive) {
    // Only the subtree below an object whose own flag is on changes state with it.
    std::vector<std::shared_ptr<Component>> components;
    // Added directly rather than through CollectComponents, which would return nothing on
    // deactivation because this object's own flag is already off.
    components.insert(components.end(), components_.begin(), components_.end());
    for (auto& child : children_) child->CollectComponents(components);
    for (auto& c : components) {
        if (nowActive) {
            // Checked again for each component, as an earlier one's activation handler may have
            // switched part of the subtree off.
            if (c->object_ && c->object_->ActiveInHierarchy()) c->Activate();
        } else {
            c->Deactivate();
        }
    }
}

void SceneObject::CollectComponents(std::vector<std::shared_ptr<Component>>& out) const {
    // An object that is off hides its whole subtree, which was inactive before the change and
    // remains so after it.
    if (!activeSelf_) return;
    out.insert(out.end(), components_.begin(), components_.end());
    for (auto& child : children_) child->CollectComponents(out);
}

// Moves the object to the end of the new parent's children, or of the roots for null. Components
// are notified only if the effective state changes: an object whose own flag is on, moved from an
// inactive parent to an active one, gets activated.
void SceneObject::SetParent(SceneObject* parent) {
    if (parent == parent_) return;
    // Starts at the new parent itself, so passing this object is refused as well as passing one of
    // its descendants. A cycle would make the parent walks endless.
    for (auto* p = parent; p; p = p->parent_) {
        if (p == this) throw std::invalid_argument("an object cannot be parented under itself");
    }
    bool wasActive = ActiveInHierarchy();
    // The tree's lists own the object, so this reference keeps it alive between Detach and the
    // insertion below. Detach must run before parent_ changes, because it picks the list to erase
    // from by parent_.
    auto self = shared_from_this();
    scene_->Detach(*this);
    parent_ = parent;
    if (parent) {
        parent->children_.push_back(self);
    } else {
        scene_->roots_.push_back(self);
    }
    bool nowActive = ActiveInHierarchy();
    if (wasActive != nowActive) PropagateActivation(nowActive);
}

SceneObject* SceneObject::FindChild(std::string_view path) const {
    return Descend(path, false);
}

// Takes the first matching child at each level and does not go back: if two children are named "A"
// and only the second has a "B", "A/B" gives null. An empty path gives this object. With
// activeOnly just the children's own flags are tested, so the caller has to know that the start is
// active.
SceneObject* SceneObject::Descend(std::string_view path, bool activeOnly) const {
    const SceneObject* current = this;
    while (!path.empty()) {
        auto name = NextSegment(path);
        const SceneObject* next = nullptr;
        for (auto& child : current->children_) {
            if (child->name_ == name && !child->destroyed_ && (!activeOnly || child->activeSelf_)) {
                next = child.get();
                break;
            }
        }
        if (!next) return nullptr;
        current = next;
    }
    return const_cast<SceneObject*>(current);
}

// The back pointer and the list entry are in place before Activate, so handlers already see the
// component on its object. On an inactive object activation waits for PropagateActivation.
void SceneObject::Attach(const std::shared_ptr<Component>& component) {
    if (component->object_) throw std::logic_error("a component belongs to one object");
    component->object_ = this;
    components_.push_back(component);
    if (ActiveInHierarchy() && !destroyed_) component->Activate();
}

void SceneObject::NotifyRectSizeChanged() {
    auto snapshot = components_;
    for (auto& c : snapshot) {
        // Only components that heard their enable notification: one attached in the middle of a
        // creation step has not started yet.
        if (c->IsActiveAndEnabled() && c->enabledNotified_)
            c->Notify("rectangle-size", [&] { c->OnRectSizeChanged(); });
    }
}

// ---- Scene ----

Scene::Scene() = default;

Scene::~Scene() {
    // Copied because DestroyNow takes each root out of roots_ while this loop runs.
    auto roots = roots_;
    for (auto& r : roots) DestroyNow(r);
}

Scene& Scene::Current() {
    if (!t_scene) throw std::logic_error("no scene on this thread");
    return *t_scene;
}

Scene* Scene::CurrentOrNull() {
    return t_scene;
}

Scene*& Scene::CurrentSlot() {
    return t_scene;
}

std::shared_ptr<SceneObject> Scene::CreateObject(std::string name, SceneObject* parent) {
    auto object = std::shared_ptr<SceneObject>(new SceneObject(*this, std::move(name)));
    object->parent_ = parent;
    if (parent) {
        parent->children_.push_back(object);
    } else {
        roots_.push_back(object);
    }
    return object;
}

// Roots that share a name are tried in turn until one contains the rest of the path. A path of one
// name returns the root itself.
SceneObject* Scene::Find(std::string_view path) const {
    auto rest = path;
    auto rootName = NextSegment(rest);
    for (auto& root : roots_) {
        if (root->name_ != rootName || root->destroyed_ || !root->activeSelf_) continue;
        if (auto* found = root->Descend(rest, true)) return found;
    }
    return nullptr;
}

void Scene::Detach(SceneObject& object) {
    auto& list = object.parent_ ? object.parent_->children_ : roots_;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& p) { return p.get() == &object; }),
               list.end());
}

// Marks the whole subtree at once, so path searches skip it from now on, but leaves the tree and
// its components in place until FlushDestroyed. Only the top object is queued, since DestroyNow
// reaches the children; a second call on a marked object does nothing.
void Scene::Destroy(SceneObject* object) {
    if (!object || object->destroyed_) return;
    pendingObjects_.push_back(object->weak_from_this());
    std::vector<SceneObject*> stack{object};
    while (!stack.empty()) {
        auto* o = stack.back();
        stack.pop_back();
        o->destroyed_ = true;
        for (auto& child : o->children_) stack.push_back(child.get());
    }
}

void Scene::Destroy(Component* component) {
    if (!component || component->destroyed_ || !component->object_) return;
    for (auto& c : component->object_->components_) {
        if (c.get() == component) pendingComponents_.push_back(c);
    }
    component->destroyed_ = true;
}

// The mark is set first, so handlers that call Destroy on this component again have no effect.
// OnDestroyed is sent only to a component that was created. Routines are stopped last, which also
// ends those that the handlers have just started with this component as owner.
void Scene::DestroyComponentNow(const std::shared_ptr<Component>& c) {
    c->destroyed_ = true;
    c->Deactivate();
    if (c->created_) c->Notify("destruction", [&] { c->OnDestroyed(); });
    if (auto* s = Scheduler::CurrentOrNull()) s->StopAll(c.get());
}

// Works depth-first on copies, because destroying a child removes it from children_ and handlers
// may alter either list. The caller's shared_ptr must keep the object alive, as Detach drops the
// tree's reference.
void Scene::DestroyNow(const std::shared_ptr<SceneObject>& object) {
    // Children first leave with their parent; every component hears of it once.
    auto children = object->children_;
    for (auto& child : children) DestroyNow(child);
    auto components = object->components_;
    for (auto& c : components) DestroyComponentNow(c);
    Detach(*object);
    object->components_.clear();
    object->destroyed_ = true;
}

void Scene::FlushDestroyed() {
    // Destruction handlers may request further destruction, so this repeats until both queues are
    // empty. Each queue is moved out before it is walked, which lets handlers append to the member
    // safely.
    while (!pendingObjects_.empty() || !pendingComponents_.empty()) {
        auto components = std::move(pendingComponents_);
        pendingComponents_.clear();
        // Components go before objects: one queued together with its object has left the object's
        // list by the time DestroyNow walks it, and so is not notified twice.
        for (auto& weak : components) {
            if (auto c = weak.lock()) {
                DestroyComponentNow(c);
                if (c->object_) {
                    auto& list = c->object_->components_;
                    list.erase(std::remove(list.begin(), list.end(), c), list.end());
                }
            }
        }
        auto objects = std::move(pendingObjects_);
        pendingObjects_.clear();
        for (auto& weak : objects) {
            if (auto o = weak.lock()) DestroyNow(o);
        }
    }
}

std::vector<std::shared_ptr<Component>> Scene::AllComponents() const {
    std::vector<std::shared_ptr<Component>> out;
    std::vector<const SceneObject*> stack;
    // Pushed in reverse so that the stack yields the original order: roots A and B, where A has
    // children a1 and a2, come out as A, a1, a2, B. Inactive and destroyed objects are included,
    // so callers must filter.
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        auto* o = stack.back();
        stack.pop_back();
        out.insert(out.end(), o->components_.begin(), o->components_.end());
        for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(it->get());
    }
    return out;
}

void Scene::RunStartStep() {
    for (auto& c : AllComponents()) {
        if (!c->started_ && c->IsActiveAndEnabled()) {
            // Set before the handler runs, so the start notification is sent at most once. A
            // component that is inactive now keeps the flag off and starts in a later step; one
            // added by a handler is not in this snapshot and also waits.
            c->started_ = true;
            c->Notify("start", [&] { c->OnStarted(); });
        }
    }
}

void Scene::RunFrameStep() {
    for (auto& c : AllComponents()) {
        // The state is read just before each call, so a component disabled by an earlier handler
        // in this step is skipped. One that has not had its start step yet gets no frame
        // notification.
        if (c->started_ && c->IsActiveAndEnabled()) c->Notify("frame", [&] { c->OnFrame(); });
    }
}

void Scene::RunGuiStep() {
    for (auto& c : AllComponents()) {
        if (c->started_ && c->IsActiveAndEnabled()) c->Notify("GUI", [&] { c->OnDrawGui(); });
    }
}

}  // namespace Platform
