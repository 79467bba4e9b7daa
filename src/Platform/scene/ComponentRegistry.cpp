#include "Platform/scene/ComponentRegistry.h"

#include "Platform/scene/ObjectTemplate.h"

namespace Platform {

ComponentRegistry& ComponentRegistry::Instance() {
    static ComponentRegistry registry;
    return registry;
}

void ComponentRegistry::Register(std::string typeName, Factory factory) {
    std::lock_guard lock(mutex_);
    factories_[std::move(typeName)] = std::move(factory);
}

void ComponentRegistry::Unregister(const std::string& typeName) {
    std::lock_guard lock(mutex_);
    factories_.erase(typeName);
}

bool ComponentRegistry::Has(const std::string& typeName) const {
    std::lock_guard lock(mutex_);
    return factories_.contains(typeName);
}

std::shared_ptr<Component> ComponentRegistry::Create(const std::string& typeName,
                                                     const nlohmann::json& fields) const {
    Factory factory;
    {
        std::lock_guard lock(mutex_);
        auto it = factories_.find(typeName);
        if (it == factories_.end()) throw TemplateError("unknown component type \"" + typeName + "\"");
        factory = it->second;  // called unlocked: a factory may register further types
    }
    auto component = factory(fields);
    if (!component) throw TemplateError("component type \"" + typeName + "\" made no component");
    return component;
}

std::vector<std::string> ComponentRegistry::TypeNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (auto& [name, factory] : factories_) names.push_back(name);
    return names;
}

}  // namespace Platform
