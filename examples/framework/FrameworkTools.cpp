// The sample framework's tools module: loaded in the second pass, guarded.
#include "Platform/core/Log.h"

extern "C" void TkModuleInit() {
    Platform::Log::Info("sample framework tools loaded");
}
