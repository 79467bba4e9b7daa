// ObjectTemplate: a tree of scene objects with their components, read from the JSON form that
// asset archives carry, and its instantiation into the scene.
//
//   {"name": "Bg", "active": true,
//    "components": [{"type": "TypeName", "fields": {...}}],
//    "children": [ ...nodes of the same form... ]}
//
// Components are made by registered type name (ComponentRegistry). Instantiation checks the whole
// tree and makes every component before it creates any object, so a failure leaves nothing behind.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/scene/Component.h"

namespace Platform {

class SceneObject;

// A template that cannot be read or instantiated (bad JSON, unknown component type, ...).
class TemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TemplateComponent {
    std::string type;
    nlohmann::json fields = nlohmann::json::object();
};

struct TemplateNode {
    std::string name;
    bool active = true;
    std::vector<TemplateComponent> components;
    std::vector<TemplateNode> children;
};

class ObjectTemplate {
public:
    // JSON nesting (arrays and objects alike) beyond which a template is refused: its tree is
    // copied and walked recursively, and a text from outside must not exhaust the stack.
    static constexpr int kMaxDepth = 256;

    // assetName names the template in errors and is the root's name when the text gives none.
    // Throws TemplateError when the text is not a template or nests deeper than kMaxDepth.
    static std::shared_ptr<ObjectTemplate> Parse(std::string_view text, const std::string& assetName);
    static std::shared_ptr<ObjectTemplate> FromJson(const nlohmann::json& json, const std::string& assetName);

    const std::string& AssetName() const { return assetName_; }
    // Throws TemplateError once released.
    const TemplateNode& Root() const;

    // The images that the template's raw images name, from the archive that holds it; a raw image
    // made from the template gets its bytes from here.
    using TextureMap = Component::TemplateAssets;
    const TextureMap& Textures() const { return textures_; }
    void SetTextures(TextureMap textures) { textures_ = std::move(textures); }

    // Drops the tree; the archive that handed the template out does this when it is unloaded
    // without keeping its loaded objects.
    void Release();
    bool IsReleased() const { return released_; }

private:
    ObjectTemplate() = default;
    std::string assetName_;
    TemplateNode root_;
    TextureMap textures_;
    bool released_ = false;
};

// A new object tree made from the template: under parent, or a root of the current scene when
// parent is null. Active components get their creation notification during the call, after the
// whole tree exists. Throws TemplateError (naming the unknown type, or the factory's failure)
// before any object is created.
std::shared_ptr<SceneObject> Instantiate(const ObjectTemplate& objectTemplate, SceneObject* parent = nullptr);

}  // namespace Platform
