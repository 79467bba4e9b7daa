// Scene: the tree of scene objects and the per-frame notification steps the main loop drives.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/core/Services.h"
#include "Platform/scene/SceneObject.h"

namespace Platform {

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The scene of the running engine.
    static Scene& Current();
    static Scene* CurrentOrNull();
    static Scene*& CurrentSlot();

    // A new active object, a root when parent is null.
    std::shared_ptr<SceneObject> CreateObject(std::string name, SceneObject* parent = nullptr);
    // The first active object at the path ("StartView/RawImage"): a root, then children by name.
    SceneObject* Find(std::string_view path) const;
    const std::vector<std::shared_ptr<SceneObject>>& Roots() const { return roots_; }

    // Destroys the object with its children at the end of the frame.
    void Destroy(SceneObject* object);
    void Destroy(Component* component);

    // Frame steps, in the main loop's order.
    void RunStartStep();
    void RunFrameStep();
    void RunGuiStep();
    void FlushDestroyed();

    // Every component of the scene, roots first, depth-first.
    std::vector<std::shared_ptr<Component>> AllComponents() const;

private:
    friend class SceneObject;
    void Detach(SceneObject& object);
    void DestroyNow(const std::shared_ptr<SceneObject>& object);
    void DestroyComponentNow(const std::shared_ptr<Component>& component);

    std::vector<std::shared_ptr<SceneObject>> roots_;
    std::vector<std::weak_ptr<SceneObject>> pendingObjects_;
    std::vector<std::weak_ptr<Component>> pendingComponents_;
    // Last, so the scene is current from its construction to its destruction.
    ScopedCurrent<Scene> current_{this};
};

}  // namespace Platform
