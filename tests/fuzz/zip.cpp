// Asset archives: open, list and read every entry, load every template.
#include <memory>

#include "Platform/storage/AssetArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, unsigned long size) {
    auto archive =
        Platform::AssetArchive::OpenMemory(std::make_shared<const Platform::Bytes>(data, data + size));
    if (!archive) return 0;
    archive->LoadAllTextAssets();
    for (auto& asset : archive->AssetNames()) {
        if (asset.typeName != "ObjectTemplate") continue;
        try {
            archive->LoadTemplate(asset.name);
        } catch (const Platform::TemplateError&) {
        }
    }
    return 0;
}
