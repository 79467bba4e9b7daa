// BuglyExFunc: the crash-report entry of the native library "xlua", for the game code. Bound
// lazily like Lua's entries: a library or entry that is missing throws
// Platform::NativeLibraryError at the call, and the next call tries again.
#pragma once

#include "ExternFunc/NativeCall.h"

namespace BuglyExtern {

class BuglyExFunc {
public:
    BuglyExFunc() = default;

    // Hands a native exception report to the library; a none text arrives as a null pointer.
    static void ReportNativeException(XLuaBase::Text name, XLuaBase::Text reason, XLuaBase::Text stackTrace);

private:
    static constexpr const char* BUGLYDLL = "xlua";
};

}  // namespace BuglyExtern
