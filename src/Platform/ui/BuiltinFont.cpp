/*
 * Resolves one font name to a fixed Linux path.
 */
#include "Platform/ui/BuiltinFont.h"

#include <filesystem>
#include <system_error>

namespace Platform {

std::optional<std::string> BuiltinFont::Path(std::string_view name) {
    if (name != "Arial.ttf") return std::nullopt;
    std::string path = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    std::error_code error;
    // With the error_code overload, a path that cannot be checked counts as not installed instead
    // of throwing.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return path;
}

}  // namespace Platform
