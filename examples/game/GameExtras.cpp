// The sample game's extras module: loaded in the second pass, guarded.
#include "Platform/Log.h"

extern "C" void TkModuleInit() { Platform::Log::Info("sample game extras loaded"); }
