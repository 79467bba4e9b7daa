// UiText: a text element of the retained UI: the string, the font by name (BuiltinFont resolves
// the built-in ones), the size in canvas units, a colour and where the text sits in its box.
#pragma once

#include <string>

#include "Platform/ui/UiGraphic.h"

namespace Platform {

enum class UiTextAlignment : int {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

class UiText : public UiGraphic {
public:
    std::string TypeName() const override { return "UiText"; }

    const std::string& Text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    const std::string& FontName() const { return fontName_; }
    void SetFontName(std::string name) { fontName_ = std::move(name); }
    int FontSize() const { return fontSize_; }
    void SetFontSize(int size) { fontSize_ = size; }
    UiTextAlignment Alignment() const { return alignment_; }
    void SetAlignment(UiTextAlignment alignment) { alignment_ = alignment; }

private:
    std::string text_;
    std::string fontName_ = "Arial.ttf";
    int fontSize_ = 14;
    UiTextAlignment alignment_ = UiTextAlignment::UpperLeft;
};

}  // namespace Platform
