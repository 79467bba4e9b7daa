// The visible elements of the retained UI: UiGraphic is what they share (a colour, and whether
// clicks stop at it); UiImage is a plain coloured box, UiRawImage a texture tinted by its colour.
// Drawing them is the renderer's business; these hold what it needs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/scene/Component.h"
#include "Platform/ui/UiGeometry.h"
#include "Platform/ui/UiRect.h"

namespace Platform {

class UiGraphic : public Component {
public:
    const UiColor& Color() const { return color_; }
    void SetColor(UiColor color) { color_ = color; }
    // When true, a click on the element stops there (and reaches a button on it or above it).
    bool RaycastTarget() const { return raycastTarget_; }
    void SetRaycastTarget(bool target) { raycastTarget_ = target; }

protected:
    // Every UI element lives in a rectangle.
    void OnCreated() override { UiRect::Of(Object()); }

private:
    UiColor color_{1, 1, 1, 1};
    bool raycastTarget_ = true;
};

class UiImage : public UiGraphic {
public:
    std::string TypeName() const override { return "UiImage"; }
};

class UiRawImage : public UiGraphic {
public:
    std::string TypeName() const override { return "UiRawImage"; }

    // The encoded image (PNG, JPEG, ...), shared with whoever handed it over; may be null.
    const std::shared_ptr<const std::vector<std::uint8_t>>& Texture() const { return texture_; }
    // A name for the texture: its asset name, or a file for the renderer to load when no bytes are given.
    const std::string& TextureName() const { return textureName_; }
    void SetTexture(std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::string name = {}) {
        texture_ = std::move(bytes);
        textureName_ = std::move(name);
    }
    // A raw image made from a template shows the texture of its name from the template's archive.
    void TakeTemplateAssets(const TemplateAssets& assets) override {
        if (texture_) return;
        if (auto it = assets.find(textureName_); it != assets.end()) texture_ = it->second;
    }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> texture_;
    std::string textureName_;
};

}  // namespace Platform
