/*
 * Opens a zip as an archive of typed assets and hands out its texts and templates. A file request
 * reads the bytes and passes them to OpenMemory, so both ways of opening meet there. Entry names
 * are split at their first slash to tell the kind from the name. A null zip_ marks the archive as
 * unloaded, and the loading and listing methods then return nothing. Templates handed out are
 * tracked weakly, so Unload can release those still alive without the archive prolonging their
 * lives.
 */
#include "Platform/storage/AssetArchive.h"

#include <string_view>

#include "Platform/core/Log.h"
#include "Platform/storage/FileSystem.h"

namespace Platform {

namespace {

constexpr std::string_view kTemplateKind = "object";

struct EntryParts {
    std::string kind;
    std::string name;
};

// Walks the tree depth first, a node before its children. A name already in out is not read again,
// so components can share one texture. A name without an entry, or whose entry cannot be read, is
// skipped and does not stop the template from loading.
void CollectTextures(const TemplateNode& node, ZipFile& zip, ObjectTemplate::TextureMap& out) {
    for (auto& c : node.components) {
        auto it = c.fields.find("texture");
        if (it == c.fields.end() || !it->is_string()) continue;
        const std::string name = it->get<std::string>();
        if (name.empty() || out.contains(name)) continue;
        const std::string entry = "texture/" + name;
        if (!zip.Has(entry)) continue;
        if (auto bytes = zip.Read(entry)) out.emplace(name, std::make_shared<const Bytes>(std::move(*bytes)));
    }
    for (auto& child : node.children) CollectTextures(child, zip, out);
}

// Cuts at the first slash only: "texture/ui/icon.png" gives kind "texture" and name "ui/icon.png".
// Without a slash the kind is empty, which TypeNameOfKind turns into "Asset".
EntryParts SplitEntry(const std::string& entry) {
    auto slash = entry.find('/');
    if (slash == std::string::npos) return {"", entry};
    return {entry.substr(0, slash), entry.substr(slash + 1)};
}

// Nothing for a missing file, a folder or a read error.
std::shared_ptr<const Bytes> ReadWholeFile(const std::string& path) {
    if (!FileSystem::Exists(path)) return nullptr;
    try {
        return std::make_shared<const Bytes>(FileSystem::ReadAllBytes(path));
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

AssetArchive::AssetArchive(std::unique_ptr<ZipFile> zip) : zip_(std::move(zip)) {}

AssetArchive::~AssetArchive() = default;

std::string AssetArchive::TypeNameOfKind(const std::string& kind) {
    if (kind == "text") return "TextAsset";
    if (kind == kTemplateKind) return "ObjectTemplate";
    if (kind == "texture") return "Texture";
    return "Asset";
}

std::shared_ptr<AssetArchive> AssetArchive::OpenMemory(std::shared_ptr<const Bytes> bytes) {
    auto zip = ZipFile::OpenMemory(std::move(bytes));
    if (!zip) return nullptr;
    // The constructor is private, which std::make_shared could not call.
    return std::shared_ptr<AssetArchive>(new AssetArchive(std::move(zip)));
}

std::shared_ptr<AssetArchiveRequest> AssetArchive::OpenFileRequest(const std::string& url) {
    auto request = std::make_shared<AssetArchiveRequest>();
    constexpr std::string_view kFileScheme = "file://";
    std::string path = url;
    if (path.starts_with(kFileScheme)) {
        path.erase(0, kFileScheme.size());
    } else if (path.find("://") != std::string::npos) {
        // The error text doubles as the failure flag: once set, the read below is skipped.
        request->error_ = "asset archive: only local files can be opened: " + url;
    }
    if (request->error_.empty()) {
        auto bytes = ReadWholeFile(path);
        if (!bytes) {
            request->error_ = "asset archive: cannot read " + url;
        } else if (!(request->archive_ = OpenMemory(std::move(bytes)))) {
            request->error_ = "asset archive: not an archive: " + url;
        }
    }
    // Set last and on failure too, so whoever awaits Done() finds either archive_ or error_
    // already filled in.
    request->done_.Set();
    return request;
}

std::vector<TextAsset> AssetArchive::LoadAllTextAssets() const {
    std::vector<TextAsset> assets;
    if (!zip_) return assets;
    for (auto& entry : zip_->Names()) {
        auto parts = SplitEntry(entry);
        if (parts.kind != "text") continue;
        std::string why;
        auto bytes = zip_->Read(entry, &why);
        // A damaged entry is left out rather than handed over as empty code.
        if (!bytes) {
            Log::Error("asset archive: text asset \"" + entry + "\" left out: " + why);
            continue;
        }
        assets.push_back({std::move(parts.name), std::make_shared<const Bytes>(std::move(*bytes))});
    }
    return assets;
}

std::shared_ptr<ObjectTemplate> AssetArchive::LoadTemplate(const std::string& name) {
    if (!zip_) return nullptr;
    std::string entry = name;
    // Both "Panel" and "object/Panel" lead to the entry "object/Panel".
    if (!entry.starts_with(std::string(kTemplateKind) + "/")) entry = std::string(kTemplateKind) + "/" + name;
    if (!zip_->Has(entry)) return nullptr;
    std::string why;
    auto bytes = zip_->Read(entry, &why);
    // An absent entry gave null above; one that is present but unreadable throws, so callers can
    // tell the two apart.
    if (!bytes) throw TemplateError("template \"" + name + "\" cannot be read from its archive: " + why);
    auto parsed =
        ObjectTemplate::Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                              SplitEntry(entry).name);
    // The textures its components name ("texture" fields) come along from this archive.
    ObjectTemplate::TextureMap textures;
    CollectTextures(parsed->Root(), *zip_, textures);
    parsed->SetTextures(std::move(textures));
    // Dropping expired entries on each load keeps the list from growing with templates nobody
    // holds any more.
    std::erase_if(handedOut_, [](auto& weak) { return weak.expired(); });
    handedOut_.push_back(parsed);
    return parsed;
}

std::vector<AssetInfo> AssetArchive::AssetNames() const {
    std::vector<AssetInfo> infos;
    if (!zip_) return infos;
    for (auto& entry : zip_->Names()) {
        auto parts = SplitEntry(entry);
        infos.push_back({std::move(parts.name), TypeNameOfKind(parts.kind)});
    }
    return infos;
}

void AssetArchive::Unload(bool keepLoadedObjects) {
    // From here on IsLoaded() is false, even while callers still hold the archive.
    zip_.reset();
    if (!keepLoadedObjects) {
        for (auto& weak : handedOut_) {
            // A template whose last owner is gone no longer locks and needs no release.
            if (auto t = weak.lock()) t->Release();
        }
    }
    // Cleared in both cases: after Unload(true), a later Unload(false) no longer reaches the
    // templates that were kept.
    handedOut_.clear();
}

}  // namespace Platform
