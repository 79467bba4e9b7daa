// ComponentRegistry: the process-wide table from a component type name to the factory that makes
// one from a template's fields. The runtime and every code module share it (one shared library),
// so a module adds its types when it loads and templates instantiated afterwards can use them.
// Registering a name again replaces the earlier factory: a reloaded module brings its own.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/scene/Component.h"

namespace Platform {

class ComponentRegistry {
public:
    using Factory = std::function<std::shared_ptr<Component>(const nlohmann::json& fields)>;

    static ComponentRegistry& Instance();

    void Register(std::string typeName, Factory factory);
    void Unregister(const std::string& typeName);
    bool Has(const std::string& typeName) const;
    // A new component of the type with its fields applied; throws TemplateError when the type is
    // unknown or the factory returns nothing.
    std::shared_ptr<Component> Create(const std::string& typeName, const nlohmann::json& fields) const;
    std::vector<std::string> TypeNames() const;

private:
    ComponentRegistry() = default;
    // Modules register from their static initialisers; the lock keeps a stray thread harmless.
    mutable std::mutex mutex_;
    std::map<std::string, Factory, std::less<>> factories_;
};

// Registers T under typeName. T is default-constructible; when it has a member
// ApplyFields(const nlohmann::json&) the template's fields go to it, otherwise they are ignored.
template <class T>
void RegisterComponent(const std::string& typeName) {
    static_assert(std::is_base_of_v<Component, T>);
    ComponentRegistry::Instance().Register(typeName, [](const nlohmann::json& fields) {
        auto component = std::make_shared<T>();
        if constexpr (requires(T & t) { t.ApplyFields(fields); }) {
            component->ApplyFields(fields);
        }
        return std::shared_ptr<Component>(std::move(component));
    });
}

}  // namespace Platform
