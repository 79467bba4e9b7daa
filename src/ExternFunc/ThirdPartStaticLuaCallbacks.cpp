#include "ExternFunc/ThirdPartStaticLuaCallbacks.h"

#include "ExternFunc/LuaDLL.h"

namespace BuglyExtern {

void BuglyExFunc::ReportNativeException(XLuaBase::Text name, XLuaBase::Text reason,
                                        XLuaBase::Text stackTrace) {
    static constinit Platform::NativeEntry entry{BUGLYDLL, "ReportNativeException"};
    XLuaBase::Native::Call<decltype(&BuglyExFunc::ReportNativeException)>{entry}(name, reason, stackTrace);
}

}  // namespace BuglyExtern

// The library openers of Lua.
#define XLUA_HERE_CApi(...)
#define XLUA_HERE_Int64(...)
#define XLUA_HERE_Opener XLUA_DEFINE_ENTRY
#define XLUA_HERE_Binding(...)
#define XLUA_HERE_Pack(...)
#define XLUA_ENTRY(family, ...) XLUA_HERE_##family(__VA_ARGS__)
namespace XLuaBase {
#include "ExternFunc/LuaEntries.def"
}  // namespace XLuaBase
#undef XLUA_ENTRY
