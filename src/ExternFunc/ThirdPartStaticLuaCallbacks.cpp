#include "ExternFunc/ThirdPartStaticLuaCallbacks.h"

#include "ExternFunc/LuaDLL.h"

namespace BuglyExtern {

void BuglyExFunc::ReportNativeException(XLuaBase::Text name, XLuaBase::Text reason,
                                        XLuaBase::Text stackTrace) {
    static constinit Platform::NativeEntry entry{BUGLYDLL, "ReportNativeException"};
    XLuaBase::Native::Call<decltype(&BuglyExFunc::ReportNativeException)>{entry}(name, reason, stackTrace);
}

}  // namespace BuglyExtern

// The library openers of Lua (the rest of its entries are defined in LuaDLL.h).
#define XLUA_FORM_CApi(...)
#define XLUA_FORM_Int64(...)
// NOLINTBEGIN(bugprone-macro-parentheses): the args column is the parenthesised argument list
#define XLUA_FORM_Opener(result, name, params, args)                  \
    result Lua::name params {                                         \
        return Native::Call<decltype(&Lua::name)>{name##_entry} args; \
    }
// NOLINTEND(bugprone-macro-parentheses)
#define XLUA_FORM_Binding(...)
#define XLUA_FORM_Pack(...)
#define XLUA_ENTRY(family, ...) XLUA_FORM_##family(__VA_ARGS__)
namespace XLuaBase {
#include "ExternFunc/LuaEntries.def"
}  // namespace XLuaBase
#undef XLUA_ENTRY
