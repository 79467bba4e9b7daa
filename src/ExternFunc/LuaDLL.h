// Lua: the game code's way into the native library "xlua" (a Lua interpreter with its binding
// layer). Each entry is bound lazily: the library is opened and the entry looked up by exactly its
// name at its first call; while that fails, the call throws Platform::NativeLibraryError naming
// the library and the entry, and the next call tries again. The entries themselves are listed
// once, in LuaEntries.def; their meaning is the library's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ExternFunc/NativeCall.h"

namespace XLuaBase {

// A pointer-size value: the Lua state L, pointers, references.
using Handle = std::intptr_t;

extern "C" {
// The form of a native Lua function; the pointer itself is what the library receives.
using lua_CSFunction = std::int32_t (*)(Handle L);
}

// A 128-bit decimal as it lies in memory: 16 reserved bits, the scale, the sign byte, then the
// 96-bit magnitude as its high 32 and low 64 bits.
struct Decimal {
    std::uint16_t reserved = 0;
    std::uint8_t scale = 0;
    std::uint8_t sign = 0;
    std::int32_t hi32 = 0;
    std::uint64_t lo64 = 0;
};
static_assert(sizeof(Decimal) == 16);

class Lua {
    static constexpr const char* LUADLL = "xlua";

    // The address of each entry, bound at its first call.
#define XLUA_ENTRY(family, result, name, params, args) \
    static constinit inline Platform::NativeEntry name##_entry{LUADLL, #name};
#include "ExternFunc/LuaEntries.def"
#undef XLUA_ENTRY

public:
    Lua() = default;

    // The entries are defined here, so a bound call is one load and the library's function; the
    // library openers, called once per state, are defined in ThirdPartStaticLuaCallbacks.cpp.
    // The args column is the parenthesised argument list itself.
    // NOLINTBEGIN(bugprone-macro-parentheses)
#define XLUA_INLINE_ENTRY(result, name, params, args)                 \
    static result name params {                                       \
        return Native::Call<decltype(&Lua::name)>{name##_entry} args; \
    }
#define XLUA_DECLARED_ENTRY(result, name, params, args) static result name params;
    // NOLINTEND(bugprone-macro-parentheses)
#define XLUA_FORM_CApi XLUA_INLINE_ENTRY
#define XLUA_FORM_Int64 XLUA_INLINE_ENTRY
#define XLUA_FORM_Opener XLUA_DECLARED_ENTRY
#define XLUA_FORM_Binding XLUA_INLINE_ENTRY
#define XLUA_FORM_Pack XLUA_INLINE_ENTRY
#define XLUA_ENTRY(family, ...) XLUA_FORM_##family(__VA_ARGS__)
#include "ExternFunc/LuaEntries.def"
#undef XLUA_ENTRY
#undef XLUA_FORM_CApi
#undef XLUA_FORM_Int64
#undef XLUA_FORM_Opener
#undef XLUA_FORM_Binding
#undef XLUA_FORM_Pack
#undef XLUA_DECLARED_ENTRY
#undef XLUA_INLINE_ENTRY

    // Pushes function as a native Lua function with n upvalues (xlua_push_csharp_function).
    static void lua_pushstdcallcfunction(Handle L, lua_CSFunction function, std::int32_t n = 0);
    // The string at index with every byte (NUL included) as UTF-8 text; none when it has none.
    static std::optional<std::string> lua_tostring(Handle L, std::int32_t index);
    // A copy of the bytes of the string at index; none unless the value is a Lua string.
    static std::optional<std::vector<std::uint8_t>> lua_tobytes(Handle L, std::int32_t index);
};

}  // namespace XLuaBase
