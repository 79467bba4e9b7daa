// The configuration and version records read from server and package texts.
#include <string_view>

#include "ExternFunc/TKBaseData.h"
#include "Platform/core/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        TKBase::ReadServerConfig(text);
    } catch (const Platform::JsonError&) {
    }
    return 0;
}
