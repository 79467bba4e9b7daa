// BuiltinFont: the fonts that come with the platform, by the name that texts use. "Arial.ttf" is
// Liberation Sans (metric-compatible) from the fonts-liberation2 package.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Platform {

class BuiltinFont {
public:
    // The font file for a built-in name; none for other names or when the file is not installed.
    static std::optional<std::string> Path(std::string_view name);
};

}  // namespace Platform
