// Json: reads plain records from JSON text and writes them compactly, driven by one field table per
// record type. A record type opts in with a function found by argument-dependent lookup in its own
// namespace:
//
//     constexpr auto JsonFields(std::type_identity<MyRecord>) {
//         return std::tuple{TK_JSON_FIELD(MyRecord, Name), TK_JSON_FIELD(MyRecord, Count)};
//     }
//
// listing its public fields in declaration order. The parsing itself (Json.cpp, over nlohmann/json)
// is not a template; this header only turns a record into a list of typed slots. The reading rules
// and the conversions are described in docs/formats.md ("JSON records").
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Platform {

// A JSON text that cannot be read as the record asked for; the message names the field when one
// is at fault.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace Json {

template <class Record, class Member>
struct Field {
    const char* name;
    Member Record::*member;
};

// Pointers to the field kinds a record may hold; const ones for writing.
template <bool Const>
using Slot =
    std::variant<std::conditional_t<Const, const std::string*, std::string*>,
                 std::conditional_t<Const, const std::optional<std::string>*, std::optional<std::string>*>,
                 std::conditional_t<Const, const std::int64_t*, std::int64_t*>,
                 std::conditional_t<Const, const std::uint32_t*, std::uint32_t*>,
                 std::conditional_t<Const, const std::vector<std::string>*, std::vector<std::string>*>,
                 std::conditional_t<Const, const std::optional<std::vector<std::string>>*,
                                    std::optional<std::vector<std::string>>*>>;

template <bool Const>
struct NamedSlot {
    std::string_view name;
    Slot<Const> slot;
};

namespace Detail {
// False when the text holds no JSON value or the literal null; throws JsonError otherwise.
bool ReadObject(std::string_view text, std::span<const NamedSlot<false>> fields);
std::string WriteObject(std::span<const NamedSlot<true>> fields);

template <class Record, class Self, class Fields, std::size_t... I>
auto MakeSlots(Self& record, const Fields& fields, std::index_sequence<I...>) {
    constexpr bool isConst = std::is_const_v<Self>;
    return std::vector<NamedSlot<isConst>>{NamedSlot<isConst>{
        std::get<I>(fields).name, Slot<isConst>(&(record.*(std::get<I>(fields).member)))}...};
}

template <class Self>
auto SlotsOf(Self& record) {
    using Record = std::remove_const_t<Self>;
    const auto fields = JsonFields(std::type_identity<Record>{});
    return MakeSlots<Record>(record, fields, std::make_index_sequence<std::tuple_size_v<decltype(fields)>>{});
}
}  // namespace Detail

template <class T>
concept Record = requires {
    JsonFields(std::type_identity<T>{});
};

// The record read from `text`, starting from its defaults; empty when the text holds no JSON
// value or the literal null. Throws JsonError for malformed text or a value that does not convert.
template <Record T>
std::shared_ptr<T> Read(std::string_view text) {
    auto record = std::make_shared<T>();
    auto slots = Detail::SlotsOf(*record);
    if (!Detail::ReadObject(text, slots)) return nullptr;
    return record;
}

// One JSON object, fields in declaration order, no whitespace.
template <Record T>
std::string Write(const T& record) {
    auto slots = Detail::SlotsOf(record);
    return Detail::WriteObject(slots);
}

}  // namespace Json
}  // namespace Platform

// One entry of a field table: the JSON key is the member's own name.
#define TK_JSON_FIELD(Type, Member)                         \
    ::Platform::Json::Field<Type, decltype(Type::Member)> { \
#Member, &Type::Member                              \
    }
