// Registers the runtime's own UI elements under their type names, so templates in archives can
// use them: UiImage and UiRawImage take "color" ([r, g, b, a]); UiRawImage also "texture" (a
// name); UiText takes "text", "font" and "size"; UiRect takes "anchorMin", "anchorMax",
// "anchoredPosition", "sizeDelta" and "pivot" ([x, y] each; a malformed one fails the template,
// since a rectangle read wrongly would put the element anywhere).
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Platform/scene/ComponentRegistry.h"
#include "Platform/ui/UiGraphic.h"
#include "Platform/ui/UiRect.h"
#include "Platform/ui/UiText.h"

namespace Platform {
namespace {

void ApplyColor(UiGraphic& graphic, const nlohmann::json& fields) {
    auto it = fields.find("color");
    if (it == fields.end() || !it->is_array() || it->size() != 4) return;
    for (auto& c : *it) {
        if (!c.is_number()) return;
    }
    graphic.SetColor(
        {(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>(), (*it)[3].get<float>()});
}

std::string Text(const nlohmann::json& fields, const char* key, std::string fallback) {
    auto it = fields.find(key);
    return it != fields.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

void ApplyVec2(const nlohmann::json& fields, const char* key, UiRect& rect, void (UiRect::*set)(UiVec2)) {
    auto it = fields.find(key);
    if (it == fields.end()) return;
    if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number() || !(*it)[1].is_number()) {
        throw std::invalid_argument(std::string("\"") + key + "\" must be [x, y]");
    }
    const UiVec2 v{(*it)[0].get<float>(), (*it)[1].get<float>()};
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) {
        throw std::invalid_argument(std::string("\"") + key + "\" is out of range");
    }
    (rect.*set)(v);
}

std::shared_ptr<Component> MakeRect(const nlohmann::json& fields) {
    auto rect = std::make_shared<UiRect>();
    ApplyVec2(fields, "anchorMin", *rect, &UiRect::SetAnchorMin);
    ApplyVec2(fields, "anchorMax", *rect, &UiRect::SetAnchorMax);
    ApplyVec2(fields, "anchoredPosition", *rect, &UiRect::SetAnchoredPosition);
    ApplyVec2(fields, "sizeDelta", *rect, &UiRect::SetSizeDelta);
    ApplyVec2(fields, "pivot", *rect, &UiRect::SetPivot);
    return rect;
}

const bool registered = [] {
    auto& registry = ComponentRegistry::Instance();
    registry.Register("UiImage", [](const nlohmann::json& fields) {
        auto image = std::make_shared<UiImage>();
        ApplyColor(*image, fields);
        return image;
    });
    registry.Register("UiRawImage", [](const nlohmann::json& fields) {
        auto image = std::make_shared<UiRawImage>();
        ApplyColor(*image, fields);
        image->SetTexture(nullptr, Text(fields, "texture", ""));
        return image;
    });
    registry.Register("UiText", [](const nlohmann::json& fields) {
        auto text = std::make_shared<UiText>();
        ApplyColor(*text, fields);
        text->SetText(Text(fields, "text", ""));
        text->SetFontName(Text(fields, "font", "Arial.ttf"));
        auto size = fields.find("size");
        if (size != fields.end() && size->is_number_integer()) text->SetFontSize(size->get<int>());
        return text;
    });
    registry.Register("UiRect", MakeRect);
    return true;
}();

}  // namespace
}  // namespace Platform
