// Json adapter: the reading and writing behind Json.h, over nlohmann/json.
// Depends on: nlohmann/json (parsing, RFC 8259 string escaping).
// Limits: one object level is mapped to fields; nested values are only skipped. Texts must be
// UTF-8 (a malformed sequence fails the read; when writing, it is replaced with U+FFFD).
#include "Platform/core/Json.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace Platform::Json::Detail {
namespace {

using nlohmann::json;

bool IsJsonWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool HoldsNoValue(std::string_view text) {
    for (char c : text) {
        if (!IsJsonWhitespace(c)) return false;
    }
    return true;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

const NamedSlot<false>* FindField(std::span<const NamedSlot<false>> fields, std::string_view key) {
    for (auto& f : fields) {
        if (f.name == key) return &f;
    }
    for (auto& f : fields) {
        if (EqualsIgnoringAsciiCase(f.name, key)) return &f;
    }
    return nullptr;
}

[[noreturn]] void Fail(std::string_view field, std::string_view why) {
    throw JsonError("JSON value for field '" + std::string(field) +
                    "' cannot be converted: " + std::string(why));
}

std::string Describe(const json& value) {
    return std::string("a JSON ") + value.type_name();
}

// A string field takes a string; a number or a boolean gives its JSON text.
std::string ToText(const json& value, std::string_view field) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number() || value.is_boolean()) return value.dump();
    Fail(field, Describe(value) + " is not a text");
}

template <class Int>
Int ParseDecimal(std::string_view text, std::string_view field) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    Int result{};
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
    if (digits.empty() || ec == std::errc::invalid_argument || end != digits.data() + digits.size()) {
        Fail(field, "non-numeric text \"" + std::string(text) + "\"");
    }
    if (ec == std::errc::result_out_of_range) Fail(field, "number " + std::string(text) + " is out of range");
    return result;
}

// An integer field takes a number that is whole and in range, or a text holding one in decimal.
template <class Int>
Int ToInteger(const json& value, std::string_view field) {
    using Limits = std::numeric_limits<Int>;
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(Limits::max()))
            Fail(field, "number " + value.dump() + " is out of range");
        return static_cast<Int>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(Limits::min()))
            Fail(field, "number " + value.dump() + " is out of range");
        if (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(Limits::max())) {
            Fail(field, "number " + value.dump() + " is out of range");
        }
        return static_cast<Int>(v);
    }
    if (value.is_number_float()) {
        double v = value.get<double>();
        // Bounds as exact powers of two: min is -2^n (or 0), max + 1 is 2^n.
        const auto lowest = static_cast<double>(Limits::min());
        const double pastMax = std::ldexp(1.0, Limits::digits);
        if (!(v >= lowest && v < pastMax)) Fail(field, "number " + value.dump() + " is out of range");
        if (v != static_cast<double>(static_cast<Int>(v)))
            Fail(field, "number " + value.dump() + " is not whole");
        return static_cast<Int>(v);
    }
    if (value.is_string()) return ParseDecimal<Int>(value.get_ref<const std::string&>(), field);
    Fail(field, Describe(value) + " is not a number");
}

std::vector<std::string> ToTextList(const json& value, std::string_view field) {
    if (!value.is_array()) Fail(field, Describe(value) + " is not an array");
    std::vector<std::string> items;
    items.reserve(value.size());
    for (auto& item : value) {
        if (item.is_null()) Fail(field, "an array element is null");
        items.push_back(ToText(item, field));
    }
    return items;
}

void Assign(const NamedSlot<false>& field, const json& value) {
    std::string_view name = field.name;
    std::visit(
        [&](auto* target) {
            using Target = std::remove_pointer_t<decltype(target)>;
            if constexpr (std::is_same_v<Target, std::string>) {
                if (value.is_null()) Fail(name, "null is not a text");
                *target = ToText(value, name);
            } else if constexpr (std::is_same_v<Target, std::optional<std::string>>) {
                *target = value.is_null() ? std::nullopt : std::optional(ToText(value, name));
            } else if constexpr (std::is_same_v<Target, std::vector<std::string>>) {
                if (value.is_null()) Fail(name, "null is not an array");
                *target = ToTextList(value, name);
            } else if constexpr (std::is_same_v<Target, std::optional<std::vector<std::string>>>) {
                *target = value.is_null() ? std::nullopt : std::optional(ToTextList(value, name));
            } else {
                *target = ToInteger<Target>(value, name);
            }
        },
        field.slot);
}

}  // namespace

bool ReadObject(std::string_view text, std::span<const NamedSlot<false>> fields) {
    if (HoldsNoValue(text)) return false;
    // The top-level members in document order, duplicates kept, so that a later key wins as it
    // would when the text is read front to back. They are moved out of the tree being built,
    // which keeps skipped values (however deep) from being copied.
    std::vector<std::pair<std::string, json>> members;
    bool topIsObject = false;
    std::string key;
    auto collect = [&](int depth, json::parse_event_t event, json& parsed) {
        if (depth == 0 && event == json::parse_event_t::object_start) topIsObject = true;
        if (!topIsObject || depth != 1) return true;
        switch (event) {
            case json::parse_event_t::key:
                key = parsed.get<std::string>();
                return true;
            case json::parse_event_t::value:
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                members.emplace_back(std::move(key), std::move(parsed));
                return false;
            default:
                return true;
        }
    };
    json root;
    try {
        root = json::parse(text.begin(), text.end(), collect);
    } catch (const json::exception& e) {
        throw JsonError(std::string("malformed JSON text: ") + e.what());
    }
    if (root.is_null()) return false;
    if (!root.is_object()) throw JsonError("JSON text holds " + Describe(root) + ", not an object");
    for (auto& [name, value] : members) {
        if (auto* field = FindField(fields, name)) Assign(*field, value);
    }
    return true;
}

std::string WriteObject(std::span<const NamedSlot<true>> fields) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (auto& field : fields) {
        auto& slot = out[std::string(field.name)];
        std::visit(
            [&](auto* source) {
                using Source = std::remove_cvref_t<decltype(*source)>;
                if constexpr (std::is_same_v<Source, std::optional<std::string>> ||
                              std::is_same_v<Source, std::optional<std::vector<std::string>>>) {
                    slot = *source ? nlohmann::ordered_json(**source) : nlohmann::ordered_json(nullptr);
                } else {
                    slot = *source;
                }
            },
            field.slot);
    }
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace Platform::Json::Detail
