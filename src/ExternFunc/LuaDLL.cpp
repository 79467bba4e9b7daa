#include "ExternFunc/LuaDLL.h"

#include <span>

#include "Platform/core/Utf8.h"

namespace XLuaBase {

namespace {

constexpr std::int32_t kLuaStringType = 4;

// The bytes lua_tolstring gives for the value at index; none for a null address.
std::optional<std::span<const std::uint8_t>> StringBytes(Handle L, std::int32_t index) {
    Handle length = 0;
    const Handle address = Lua::lua_tolstring(L, index, length);
    if (address == 0) return std::nullopt;
    // The library hands its addresses over as pointer-size values.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(address);  // NOLINT(performance-no-int-to-ptr)
    return std::span(bytes, static_cast<std::size_t>(length));
}

}  // namespace

void Lua::lua_pushstdcallcfunction(Handle L, lua_CSFunction function, std::int32_t n) {
    xlua_push_csharp_function(L, reinterpret_cast<Handle>(function), n);
}

std::optional<std::string> Lua::lua_tostring(Handle L, std::int32_t index) {
    auto bytes = StringBytes(L, index);
    if (!bytes) return std::nullopt;
    return Platform::DecodeUtf8(*bytes);
}

std::optional<std::vector<std::uint8_t>> Lua::lua_tobytes(Handle L, std::int32_t index) {
    if (lua_type(L, index) != kLuaStringType) return std::nullopt;
    auto bytes = StringBytes(L, index);
    if (!bytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

}  // namespace XLuaBase
