#include "ExternFunc/LuaDLL.h"

#include "Platform/crypto/Crypto.h"

namespace XLuaBase {

namespace {
constexpr std::int32_t kLuaStringType = 4;
}  // namespace

void Lua::lua_pushstdcallcfunction(Handle L, lua_CSFunction function, std::int32_t n) {
    xlua_push_csharp_function(L, reinterpret_cast<Handle>(function), n);
}

std::optional<std::string> Lua::lua_tostring(Handle L, std::int32_t index) {
    Handle length = 0;
    const Handle address = lua_tolstring(L, index, length);
    if (address == 0) return std::nullopt;
    return Platform::DecodeUtf8(
        {reinterpret_cast<const std::uint8_t*>(address), static_cast<std::size_t>(length)});
}

std::optional<std::vector<std::uint8_t>> Lua::lua_tobytes(Handle L, std::int32_t index) {
    if (lua_type(L, index) != kLuaStringType) return std::nullopt;
    Handle length = 0;
    const Handle address = lua_tolstring(L, index, length);
    if (address == 0) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(address);
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

}  // namespace XLuaBase
