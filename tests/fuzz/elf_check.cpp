// The code module image check that runs before the dynamic loader sees downloaded bytes. The
// dynamic loader itself is not fed: it trusts the headers it is given.
#include <span>

#include "Platform/code/ModuleLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
    try {
        Platform::ModuleLoader::CheckImage(std::span<const std::uint8_t>(data, size), "fuzz.so");
    } catch (const Platform::ModuleLoadError&) {
    }
    return 0;
}
