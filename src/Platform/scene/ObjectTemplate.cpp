#include "Platform/scene/ObjectTemplate.h"

#include <string>
#include <utility>
#include <vector>

#include "Platform/scene/ComponentRegistry.h"
#include "Platform/scene/Scene.h"
#include "Platform/scene/SceneObject.h"

namespace Platform {

namespace {

using nlohmann::json;

[[noreturn]] void Fail(const std::string& assetName, const std::string& path, const std::string& what) {
    throw TemplateError("template \"" + assetName + "\", object \"" + path + "\": " + what);
}

[[noreturn]] void FailDepth(const std::string& assetName) {
    throw TemplateError("template \"" + assetName + "\" nests deeper than " +
                        std::to_string(ObjectTemplate::kMaxDepth) + " levels");
}

// The tree is walked recursively below (reading, copying fields, instantiating), so its depth is
// bounded first, without recursion.
void CheckDepth(const json& root, const std::string& assetName) {
    std::vector<std::pair<const json*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        if (depth > ObjectTemplate::kMaxDepth) FailDepth(assetName);
        for (auto& item : *value) pending.emplace_back(&item, depth + 1);
    }
}

TemplateNode ReadNode(const json& j, const std::string& assetName, const std::string& parentPath,
                      const std::string* defaultName) {
    TemplateNode node;
    std::string path = parentPath.empty() ? "" : parentPath + "/";
    if (!j.is_object()) Fail(assetName, path + "?", "a node must be a JSON object");
    if (auto it = j.find("name"); it != j.end()) {
        if (!it->is_string()) Fail(assetName, path + "?", "\"name\" must be a string");
        node.name = it->get<std::string>();
    } else if (defaultName) {
        node.name = *defaultName;
    } else {
        Fail(assetName, path + "?", "a child needs a \"name\"");
    }
    path += node.name;
    if (auto it = j.find("active"); it != j.end()) {
        if (!it->is_boolean()) Fail(assetName, path, "\"active\" must be true or false");
        node.active = it->get<bool>();
    }
    if (auto it = j.find("components"); it != j.end()) {
        if (!it->is_array()) Fail(assetName, path, "\"components\" must be an array");
        for (auto& c : *it) {
            auto type = c.is_object() ? c.find("type") : c.end();
            if (!c.is_object() || type == c.end() || !type->is_string() || type->get<std::string>().empty()) {
                Fail(assetName, path, "each component needs a \"type\" name");
            }
            TemplateComponent component{type->get<std::string>()};
            if (auto fields = c.find("fields"); fields != c.end()) {
                if (!fields->is_object()) Fail(assetName, path, "\"fields\" must be an object");
                component.fields = *fields;
            }
            node.components.push_back(std::move(component));
        }
    }
    if (auto it = j.find("children"); it != j.end()) {
        if (!it->is_array()) Fail(assetName, path, "\"children\" must be an array");
        for (auto& child : *it) node.children.push_back(ReadNode(child, assetName, path, nullptr));
    }
    return node;
}

// The components of one node, made ahead of the objects, and the same for its children.
struct Prepared {
    std::vector<std::shared_ptr<Component>> components;
    std::vector<Prepared> children;
};

void CheckTypes(const TemplateNode& node, const std::string& assetName, const std::string& path) {
    auto& registry = ComponentRegistry::Instance();
    for (auto& c : node.components) {
        if (!registry.Has(c.type)) Fail(assetName, path, "unknown component type \"" + c.type + "\"");
    }
    for (auto& child : node.children) CheckTypes(child, assetName, path + "/" + child.name);
}

Prepared Prepare(const TemplateNode& node, const ObjectTemplate& from, const std::string& path) {
    const std::string& assetName = from.AssetName();
    Prepared prepared;
    for (auto& c : node.components) {
        try {
            prepared.components.push_back(ComponentRegistry::Instance().Create(c.type, c.fields));
        } catch (const std::exception& e) {
            Fail(assetName, path, "component \"" + c.type + "\" could not be made: " + e.what());
        }
        prepared.components.back()->TakeTemplateAssets(from.Textures());
    }
    for (auto& child : node.children) {
        prepared.children.push_back(Prepare(child, from, path + "/" + child.name));
    }
    return prepared;
}

void Build(Scene& scene, const TemplateNode& node, Prepared& prepared, SceneObject& object) {
    for (auto& c : prepared.components) object.Attach(c);
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        auto& childNode = node.children[i];
        auto child = scene.CreateObject(childNode.name, &object);
        child->SetActive(childNode.active);
        Build(scene, childNode, prepared.children[i], *child);
    }
}

}  // namespace

std::shared_ptr<ObjectTemplate> ObjectTemplate::Parse(std::string_view text, const std::string& assetName) {
    // Refused while parsing: a tree that deep would cost its copy and its walk a deep recursion.
    auto bounded = [&](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= ObjectTemplate::kMaxDepth) {
            FailDepth(assetName);
        }
        return true;
    };
    json j = json::parse(text, bounded, false);
    if (j.is_discarded()) throw TemplateError("template \"" + assetName + "\" is not valid JSON");
    return FromJson(j, assetName);
}

std::shared_ptr<ObjectTemplate> ObjectTemplate::FromJson(const json& j, const std::string& assetName) {
    auto t = std::shared_ptr<ObjectTemplate>(new ObjectTemplate());
    t->assetName_ = assetName;
    CheckDepth(j, assetName);
    t->root_ = ReadNode(j, assetName, "", &assetName);
    return t;
}

const TemplateNode& ObjectTemplate::Root() const {
    if (released_) throw TemplateError("template \"" + assetName_ + "\" was released with its archive");
    return root_;
}

void ObjectTemplate::Release() {
    released_ = true;
    root_ = TemplateNode{};
}

std::shared_ptr<SceneObject> Instantiate(const ObjectTemplate& objectTemplate, SceneObject* parent) {
    const TemplateNode& root = objectTemplate.Root();
    const std::string& assetName = objectTemplate.AssetName();
    CheckTypes(root, assetName, root.name);
    Prepared prepared = Prepare(root, objectTemplate, root.name);

    Scene& scene = parent ? parent->OwnerScene() : Scene::Current();
    auto object = scene.CreateObject(root.name, parent);
    // Built inactive so that creation notifications come once the whole tree is in place.
    object->SetActive(false);
    Build(scene, root, prepared, *object);
    object->SetActive(root.active);
    return object;
}

}  // namespace Platform
