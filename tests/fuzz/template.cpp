// Object templates as the start background's archive carries them.
#include <string_view>

#include "Platform/scene/ObjectTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
    try {
        Platform::ObjectTemplate::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "Bg");
    } catch (const Platform::TemplateError&) {
    }
    return 0;
}
