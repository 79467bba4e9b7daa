// Supplementary metadata images: parse, then register in both modes. What registers must then be
// found with every type the image named. The registry is emptied after each input, so memory
// stays flat over a long run.
#include <algorithm>
#include <cstdlib>
#include <span>

#include "Platform/code/MetadataRegistry.h"
#include "Platform/core/ProcessState.h"

namespace {

using Platform::MetadataMode;
using Platform::MetadataRegistry;
using Platform::MetadataResult;

void Check(std::span<const std::uint8_t> bytes) {
    const auto image = MetadataRegistry::Parse(bytes);
    const auto consistent = MetadataRegistry::Register(bytes, MetadataMode::Consistent);
    const auto superSet = MetadataRegistry::Register(bytes, MetadataMode::SuperSet);
    if (!image) {
        if (consistent != MetadataResult::InvalidImage || superSet != MetadataResult::InvalidImage)
            std::abort();
        return;
    }
    if (consistent != MetadataResult::Ok || superSet != MetadataResult::Ok) std::abort();
    const auto found = MetadataRegistry::Find(image->module);
    if (!found) std::abort();
    for (const auto& type : image->types) {
        if (std::find(found->types.begin(), found->types.end(), type) == found->types.end()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
    Check(std::span<const std::uint8_t>(data, size));
    Platform::ProcessState::ResetAll();
    return 0;
}
