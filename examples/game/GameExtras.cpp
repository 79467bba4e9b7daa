// The sample game's extras module: loaded in the second pass, guarded.
#include <string>

#include "Platform/core/Log.h"

#ifndef TK_EXTRAS_VERSION
#define TK_EXTRAS_VERSION 1
#endif

extern "C" void TkModuleInit() {
    Platform::Log::Info("sample game extras loaded, version " + std::to_string(TK_EXTRAS_VERSION));
}
