#include "ExternFunc/LuaDLL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ExternFunc/ThirdPartStaticLuaCallbacks.h"
#include "Platform/code/NativeLibrary.h"
#include "Platform/core/ProcessState.h"
#include "support/StandInXlua.h"
#include "support/TempDir.h"

using namespace XLuaBase;
using BuglyExtern::BuglyExFunc;
using TestSupport::StandInXlua;

namespace {

constexpr Handle kL = 4242;  // recording entries only note the state they get

// Here only the address matters: rows compare it, as a decimal number, with the one the library
// recorded.
std::int32_t SomeLuaFunction(Handle /*L*/) {
    return 0;
}

class LuaDLLTest : public ::testing::Test {
protected:
    // The reset comes before the folder is set, so that a folder left by an earlier test is
    // dropped and the new one stays in force.
    void SetUp() override {
        Platform::ProcessState::ResetAll();
        Platform::NativeLibrary::SetSearchFolders({StandInXlua::kFolder});
    }
    void TearDown() override { Platform::ProcessState::ResetAll(); }

    static std::string Address(const void* p) { return std::to_string(reinterpret_cast<std::uintptr_t>(p)); }

    // As a member it is constructed before SetUp runs and destroyed after TearDown, so it spans
    // both resets.
    StandInXlua standIn;
};

TEST_F(LuaDLLTest, EveryDeclaredEntryResolvesUnderItsName) {
    // XLUA_ENTRY turns each line of the .def list into its name as a string literal with a
    // trailing comma, so the include expands to initializers. The other four macro arguments are
    // dropped here. ReportNativeException is added by hand because it belongs to BuglyExFunc and
    // not to that list.
    const std::vector<const char*> names = {
#define XLUA_ENTRY(family, result, name, params, args) #name,
#include "ExternFunc/LuaEntries.def"
#undef XLUA_ENTRY
        "ReportNativeException",
    };
    // A set drops repeats, so its size falls below the vector's as soon as one name occurs twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a name twice";
    // The 1 is the hand-added name. Adding or removing an entry in the .def list means changing
    // 118 as well.
    EXPECT_EQ(names.size(), 118U + 1U);
    for (const char* name : names) {
        // A non-fatal check keeps the loop going, so one run reports every name that cannot be
        // resolved.
        EXPECT_NO_THROW(Platform::NativeLibrary::Lookup("xlua", name)) << name;
    }
}

// What crossed into the library for a call, and what came back.
TEST_F(LuaDLLTest, ValuesCrossAsDeclared) {
    // The rows compare this buffer's address, which shows that the bytes are passed in place and
    // not copied. The zero in the middle shows that the length comes from the argument and not
    // from a terminator.
    const std::vector<std::uint8_t> bytes = {'x', 0, 'y'};
    const std::string longText(300, 'k');  // past the copy's inline buffer
    // The out variables live outside the table because the lambdas capture them by reference and
    // run only in the loop below.
    float f1 = 0;
    float f2 = 0;
    float f3 = 0;
    std::uint8_t scale = 0;
    std::uint8_t sign = 0;
    std::int32_t hi32 = 0;
    std::uint64_t lo64 = 0;
    std::int16_t i16 = 0;
    Decimal dec{.scale = 4, .sign = 0x80, .hi32 = -7, .lo64 = 1234567890123456789ULL};
    // The same address as a Handle, so a row can pass it directly and others can expect it from
    // lua_pushstdcallcfunction, which takes the function pointer itself.
    const auto fn = reinterpret_cast<Handle>(&SomeLuaFunction);
    // std::to_string promotes bool and the small integer types to int, so true reads "1" and a
    // std::uint8_t of 41 reads "41" and not a character. A float prints with six decimals.
    const auto text = [](auto value) { return std::to_string(value); };
    struct Case {
        long long result;  // what the stand-in returns
        // Returning text lets calls with different result types share one table. For a void entry
        // the comma operator makes the call first and then yields "".
        std::function<std::string()> call;
        std::string expectedCall;
        std::string expectedResult;
    };
    // Absent and empty text stay distinct: std::nullopt crosses as null, "" as an empty string. An
    // empty byte vector, however, crosses as null. A bool result is true for any nonzero value, so
    // 2 comes back as 1, and bool arguments cross as 1 or 0. The values 4000000000 and 1LL << 40
    // would be altered by a signed or a 32-bit parameter respectively.
    const std::vector<Case> cases = {
        {7, [&] { return text(Lua::xlua_getglobal(kL, "héllo")); }, "xlua_getglobal(4242, \"héllo\")", "7"},
        {0, [&] { return text(Lua::xlua_setglobal(kL, std::nullopt)); }, "xlua_setglobal(4242, null)", "0"},
        {0, [&] { return text(Lua::xlua_csharp_str_error(kL, longText)); },
         "xlua_csharp_str_error(4242, \"" + longText + "\")", "0"},
        // Text stops at a NUL on the native side, as any C string does.
        {0, [&] { return text(Lua::xlua_getglobal(kL, std::string_view("a\0b", 3))); },
         "xlua_getglobal(4242, \"a\")", "0"},
        {2, [&] { return text(Lua::xlua_is_eq_str(kL, 3, "ab", 2)); }, "xlua_is_eq_str(4242, 3, \"ab\", 2)",
         "1"},
        {0, [&] { return text(Lua::xlua_is_eq_str(kL, -1, "", 0)); }, "xlua_is_eq_str(4242, -1, \"\", 0)",
         "0"},
        {0, [&] { return (Lua::xlua_pushcsobj(kL, 1, 2, true, 3), ""); }, "xlua_pushcsobj(4242, 1, 2, 1, 3)",
         ""},
        {0, [&] { return (Lua::xlua_pushcsobj(kL, 1, 2, false, 3), ""); }, "xlua_pushcsobj(4242, 1, 2, 0, 3)",
         ""},
        {0, [&] { return (Lua::xlua_pushlstring(kL, bytes, 3), ""); },
         "xlua_pushlstring(4242, bytes@" + Address(bytes.data()) + ", 3)", ""},
        {0, [&] { return (Lua::xlua_pushlstring(kL, {}, 0), ""); }, "xlua_pushlstring(4242, null, 0)", ""},
        {5, [&] { return text(Lua::xluaL_loadbuffer(kL, bytes, 3, "chunk")); },
         "xluaL_loadbuffer(4242, bytes@" + Address(bytes.data()) + ", 3, \"chunk\")", "5"},
        {4000000000LL, [&] { return text(Lua::xlua_objlen(kL, -2)); }, "xlua_objlen(4242, -2)", "4000000000"},
        {0, [&] { return (Lua::xlua_pushuint(kL, 4000000000U), ""); }, "xlua_pushuint(4242, 4000000000)", ""},
        {0, [&] { return (Lua::xlua_rawseti(kL, -3, 1LL << 40), ""); },
         "xlua_rawseti(4242, -3, 1099511627776)", ""},
        {77, [&] { return text(Lua::xlua_pushstruct(kL, 24, 9)); }, "xlua_pushstruct(4242, 24, 9)", "77"},
        {11, [&] { return text(Lua::xlua_upvalueindex(2)); }, "xlua_upvalueindex(2)", "11"},
        {3, [&] { return text(Lua::xlua_get_lib_version()); }, "xlua_get_lib_version()", "3"},
        {0, [&] { return text(Lua::lua_setfenv(kL, -1)); }, "lua_setfenv(4242, -1)", "0"},
        {1, [&] { return text(Lua::luaopen_cjson(kL)); }, "luaopen_cjson(4242)", "1"},
        {0, [&] { return (Lua::luaopen_xlua(kL), ""); }, "luaopen_xlua(4242)", ""},
        {0, [&] { return (Lua::xlua_push_csharp_function(kL, fn, 2), ""); },
         "xlua_push_csharp_function(4242, " + text(fn) + ", 2)", ""},
        {0, [&] { return (Lua::lua_pushstdcallcfunction(kL, &SomeLuaFunction), ""); },
         "xlua_push_csharp_function(4242, " + text(fn) + ", 0)", ""},
        {0, [&] { return (Lua::lua_pushstdcallcfunction(kL, &SomeLuaFunction, 3), ""); },
         "xlua_push_csharp_function(4242, " + text(fn) + ", 3)", ""},
        {1, [&] { return text(Lua::xlua_pack_int8_t(kL, 1, 200)); }, "xlua_pack_int8_t(4242, 1, 200)", "1"},
        {1, [&] { return text(Lua::xlua_pack_int64_t(kL, 0, std::numeric_limits<std::int64_t>::min())); },
         "xlua_pack_int64_t(4242, 0, -9223372036854775808)", "1"},
        {1, [&] { return text(Lua::xlua_pack_float3(kL, 8, 0.5F, -1.25F, 3)); },
         "xlua_pack_float3(4242, 8, 0.5, -1.25, 3)", "1"},
        {1, [&] { return text(Lua::xlua_pack_double(kL, 8, 1e300)); }, "xlua_pack_double(4242, 8, 1e+300)",
         "1"},
        {1, [&] { return text(Lua::xlua_pack_decimal(kL, 16, dec)); },
         "xlua_pack_decimal(4242, 16, {scale=4 sign=128 hi32=-7 lo64=1234567890123456789})", "1"},
        {40,
         [&] {
             const bool ok = Lua::xlua_unpack_float3(kL, 4, f1, f2, f3);
             return text(ok) + " " + text(f1 + f2 * 10 + f3 * 100);
         },
         "xlua_unpack_float3(4242, 4, out, out, out)", "1 4761.000000"},
        {-5,
         [&] {
             // The single out gets -5 + 1 = -4, which shows that the sign survives the 16-bit
             // type.
             const bool ok = Lua::xlua_unpack_int16_t(kL, 2, i16);
             return text(ok) + " " + text(i16);
         },
         "xlua_unpack_int16_t(4242, 2, out)", "1 -4"},
        {40,
         [&] {
             // Four outs of different widths get 41 to 44 in parameter order, so a swapped pair
             // would show in the text.
             const bool ok = Lua::xlua_unpack_decimal(kL, 0, scale, sign, hi32, lo64);
             return text(ok) + " " + text(scale) + " " + text(sign) + " " + text(hi32) + " " + text(lo64);
         },
         "xlua_unpack_decimal(4242, 0, out, out, out, out)", "1 41 42 43 44"},
        {0,
         [&] {
             // The missing reason must arrive as null, and the line break in the stack text must
             // arrive unchanged.
             return (BuglyExFunc::ReportNativeException("SIGSEGV", std::nullopt, "frame 0\nframe 1"), "");
         },
         "ReportNativeException(\"SIGSEGV\", null, \"frame 0\nframe 1\")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedCall);
        // Must precede the call, which returns this value. The call inside the next check must in
        // turn run before LastCall is read, or the text would belong to the previous row.
        standIn.SetResult(c.result);
        EXPECT_EQ(c.call(), c.expectedResult);
        EXPECT_EQ(standIn.LastCall(), c.expectedCall);
    }
}

// The C API and the 64-bit entries against the real Lua 5.3 behind the stand-in.
class RealLuaTest : public LuaDLLTest {
protected:
    // The base SetUp goes first, since luaL_newstate already needs the search folder. If the
    // assertion fails, GoogleTest skips the test body but still runs TearDown.
    void SetUp() override {
        LuaDLLTest::SetUp();
        L = Lua::luaL_newstate();
        ASSERT_NE(L, 0);
        // Taken straight from the library by name, so test strings reach Lua without passing
        // through the wrappers under test.
        pushlstring =
            reinterpret_cast<void (*)(Handle, const char*, std::size_t)>(standIn.Symbol("lua_pushlstring"));
    }
    void TearDown() override {
        // L is still 0 when no state could be created. Closing comes before the base reset, while
        // the setup that made the state is still in place.
        if (L != 0) Lua::lua_close(L);
        LuaDLLTest::TearDown();
    }
    // Passes pointer and length, so a NUL inside the text is kept and no terminator is needed.
    void Push(std::string_view s) const { pushlstring(L, s.data(), s.size()); }

    Handle L = 0;
    void (*pushlstring)(Handle, const char*, std::size_t) = nullptr;
};

TEST_F(RealLuaTest, TextsAndBytesOfLuaValues) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* what;
        std::function<void()> push;
        // std::nullopt means the value is not a string, which differs from the empty vector
        // expected for an empty string.
        std::optional<Bytes> bytes;
        std::optional<std::string> text;
    };
    // Bytes come back untouched, while text replaces an invalid byte with U+FFFD: 0xff becomes EF
    // BF BD and the "!" after it stays.
    const std::vector<Case> cases = {
        {"NUL inside", [&] { Push(std::string_view("a\0b", 3)); }, Bytes{'a', 0, 'b'},
         std::string("a\0b", 3)},
        {"empty string", [&] { Push(""); }, Bytes{}, std::string()},
        {"invalid UTF-8", [&] { Push("\xff!"); }, Bytes{0xff, '!'}, "\xEF\xBF\xBD!"},
        // A number is no string to lua_tobytes, while lua_tolstring converts it.
        {"integer", [&] { Lua::lua_pushint64(L, -42); }, std::nullopt, "-42"},
        {"float", [&] { Lua::lua_pushnumber(L, 2.5); }, std::nullopt, "2.5"},
        {"nil", [&] { Lua::lua_pushnil(L); }, std::nullopt, std::nullopt},
        {"boolean", [&] { Lua::lua_pushboolean(L, true); }, std::nullopt, std::nullopt},
        {"table", [&] { Lua::lua_createtable(L, 0, 0); }, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous row's value, so the one pushed next sits at index 1 and at -1 alike.
        Lua::lua_settop(L, 0);
        c.push();
        EXPECT_EQ(Lua::lua_tobytes(L, -1), c.bytes);  // first: lua_tostring turns a number into a string
        EXPECT_EQ(Lua::lua_tostring(L, 1), c.text);
    }
}

TEST_F(RealLuaTest, NumbersBooleansAndStackThroughTheEntries) {
    Lua::lua_pushboolean(L, true);
    Lua::lua_pushboolean(L, false);
    // Both 64-bit extremes are used because a detour through a double could not hold the unsigned
    // maximum exactly.
    Lua::lua_pushint64(L, std::numeric_limits<std::int64_t>::min());
    Lua::lua_pushuint64(L, std::numeric_limits<std::uint64_t>::max());
    Lua::lua_pushnumber(L, 0.125);
    EXPECT_EQ(Lua::lua_gettop(L), 5);
    EXPECT_TRUE(Lua::lua_toboolean(L, 1));
    EXPECT_FALSE(Lua::lua_toboolean(L, 2));
    EXPECT_EQ(Lua::lua_toint64(L, 3), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Lua::lua_touint64(L, 4), std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(Lua::lua_isint64(L, 3));
    // 0.125 is a number but not an integer, so the two type checks must disagree on it.
    EXPECT_FALSE(Lua::lua_isint64(L, 5));
    EXPECT_TRUE(Lua::lua_isnumber(L, 5));
    EXPECT_DOUBLE_EQ(Lua::lua_tonumber(L, 5), 0.125);
    EXPECT_EQ(Lua::lua_type(L, 1), 1);  // boolean
    // Dropping the first true leaves false, the two integers and 0.125. The insert then moves the
    // top value to index 1 and pushes false up to index 2.
    Lua::lua_remove(L, 1);
    Lua::lua_insert(L, 1);  // the number goes to the bottom
    EXPECT_DOUBLE_EQ(Lua::lua_tonumber(L, 1), 0.125);
    EXPECT_FALSE(Lua::lua_toboolean(L, 2));
    EXPECT_EQ(Lua::luaL_newmetatable(L, "Meta"), 1);
    // The second call finds the registered name, returns 0 and pushes the existing table again.
    // The top two slots therefore hold the same table, which the raw comparison confirms by
    // identity.
    EXPECT_EQ(Lua::luaL_newmetatable(L, "Meta"), 0);  // the text arrived whole both times
    EXPECT_TRUE(Lua::lua_rawequal(L, -1, -2));
    EXPECT_TRUE(Lua::lua_checkstack(L, 10));
}

// Uses no fixture, because the library has to be out of reach at first, so the test does its own
// resets.
TEST(LuaBindingTest, MissingLibraryFailsTheCallNamingLibraryAndEntryAndTheNextCallTriesAgain) {
    Platform::ProcessState::ResetAll();
    TestSupport::TempDir empty;
    Platform::NativeLibrary::SetSearchFolders({empty.Str()});
    // The second pass shows that a failed binding fails again with the same full message and does
    // not leave a half-bound entry behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Lua::xlua_get_lib_version();
            ADD_FAILURE() << "no library, yet the call went through";
        } catch (const Platform::NativeLibraryError& e) {
            EXPECT_NE(std::string(e.what()).find("\"xlua\""), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("\"xlua_get_lib_version\""), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(BuglyExFunc::ReportNativeException("n", "r", "s"), Platform::NativeLibraryError);

    Platform::NativeLibrary::SetSearchFolders({StandInXlua::kFolder});
    StandInXlua standIn;
    standIn.SetResult(9);
    // The entry that failed twice now works, so a failure must not be remembered once the folder
    // is right.
    EXPECT_EQ(Lua::xlua_get_lib_version(), 9);
    BuglyExFunc::ReportNativeException("n", "r", "s");
    EXPECT_EQ(standIn.LastCall(), "ReportNativeException(\"n\", \"r\", \"s\")");
    // Failed expectations do not end the test, so this still clears the folder for later tests.
    Platform::ProcessState::ResetAll();
}

}  // namespace
