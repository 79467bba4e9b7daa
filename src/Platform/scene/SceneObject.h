// SceneObject: a named node of the scene tree with an active flag and components. Objects own
// their children and components; destruction is deferred to the end of the frame.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Platform/scene/Component.h"

namespace Platform {

class Scene;

// A scale per axis; the renderer applies it about the object's pivot, to the object and all below it.
struct Scale3 {
    float x = 1;
    float y = 1;
    float z = 1;
    friend bool operator==(const Scale3&, const Scale3&) = default;
};

class SceneObject : public std::enable_shared_from_this<SceneObject> {
public:
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;
    ~SceneObject();

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    bool ActiveSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    const Scale3& LocalScale() const { return localScale_; }
    void SetLocalScale(Scale3 scale) { localScale_ = scale; }

    Scene& OwnerScene() const { return *scene_; }
    SceneObject* Parent() const { return parent_; }
    // Moves the object under another parent (nullptr: a root of the scene), keeping it alive.
    void SetParent(SceneObject* parent);
    const std::vector<std::shared_ptr<SceneObject>>& Children() const { return children_; }
    // A descendant by relative path ("Panel/Button"), active or not.
    SceneObject* FindChild(std::string_view path) const;

    template <class T, class... Args>
    std::shared_ptr<T> AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto component = std::make_shared<T>(std::forward<Args>(args)...);
        Attach(component);
        return component;
    }
    void Attach(const std::shared_ptr<Component>& component);

    template <class T>
    std::shared_ptr<T> GetComponent() const {
        for (auto& c : components_) {
            if (auto typed = std::dynamic_pointer_cast<T>(c); typed && !c->IsDestroyed()) return typed;
        }
        return nullptr;
    }
    const std::vector<std::shared_ptr<Component>>& Components() const { return components_; }

    // True once destruction was requested; the object leaves the scene at the end of the frame.
    bool IsDestroyed() const { return destroyed_; }
    // Tells the components that the object's rectangle changed size.
    void NotifyRectSizeChanged();

private:
    friend class Scene;
    SceneObject(Scene& scene, std::string name);
    void PropagateActivation(bool nowActive);
    // The descendant at a relative path, skipping destroyed objects and, with activeOnly, inactive ones.
    SceneObject* Descend(std::string_view path, bool activeOnly) const;
    void CollectComponents(std::vector<std::shared_ptr<Component>>& out) const;

    Scene* scene_;
    std::string name_;
    bool activeSelf_ = true;
    bool destroyed_ = false;
    Scale3 localScale_;
    SceneObject* parent_ = nullptr;
    std::vector<std::shared_ptr<SceneObject>> children_;
    std::vector<std::shared_ptr<Component>> components_;
};

}  // namespace Platform
