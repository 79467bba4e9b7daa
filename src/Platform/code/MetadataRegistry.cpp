// Supplementary metadata images: parsing and the process-wide registry. See MetadataRegistry.h.
#include "Platform/code/MetadataRegistry.h"

#include <map>
#include <unordered_set>

#include "Platform/core/ProcessState.h"
#include "Platform/core/Utf8.h"

namespace Platform {

namespace {

constexpr std::string_view kMagic = "TKMETA1\n";

std::map<std::string, MetadataImage, std::less<>>& Images() {
    static auto* images = new std::map<std::string, MetadataImage, std::less<>>();
    return *images;
}

const ProcessState::Registrar kReset{"metadata images", [] { Images().clear(); }};

// Appends the types that `into` does not hold yet, in their order.
template <class Types>
void AddTypes(std::vector<std::string>& into, const Types& types) {
    into.reserve(into.size() + types.size());  // the set below views into's strings: no moving them
    std::unordered_set<std::string_view> seen(into.begin(), into.end());
    for (const auto& type : types) {
        if (seen.insert(type).second) into.emplace_back(type);
    }
}

}  // namespace

const char* MetadataResultName(MetadataResult result) {
    switch (result) {
        case MetadataResult::Ok:
            return "Ok";
        case MetadataResult::InvalidImage:
            return "InvalidImage";
        case MetadataResult::AlreadyRegistered:
            return "AlreadyRegistered";
    }
    return "Unknown";
}

std::optional<MetadataImage> MetadataRegistry::Parse(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text.starts_with(kMagic) || !IsValidUtf8(text)) return std::nullopt;
    std::vector<std::string_view> lines;
    std::string_view rest = text.substr(kMagic.size());
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (line.empty() || line.find('\r') != std::string_view::npos ||
            line.find('\0') != std::string_view::npos) {
            return std::nullopt;
        }
        lines.push_back(line);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    if (lines.empty()) return std::nullopt;
    MetadataImage image{std::string(lines.front()), {}};
    AddTypes(image.types, std::span(lines).subspan(1));
    return image;
}

MetadataResult MetadataRegistry::Register(std::span<const std::uint8_t> bytes, MetadataMode mode) {
    std::optional<MetadataImage> image = Parse(bytes);
    if (!image) return MetadataResult::InvalidImage;
    auto& images = Images();
    auto found = images.find(image->module);
    if (found == images.end()) {
        std::string key = image->module;
        images.emplace(std::move(key), std::move(*image));
        return MetadataResult::Ok;
    }
    if (mode != MetadataMode::SuperSet) return MetadataResult::AlreadyRegistered;
    AddTypes(found->second.types, image->types);
    return MetadataResult::Ok;
}

std::optional<MetadataImage> MetadataRegistry::Find(std::string_view module) {
    const auto& images = Images();
    auto found = images.find(module);
    if (found == images.end()) return std::nullopt;
    return found->second;
}

}  // namespace Platform
