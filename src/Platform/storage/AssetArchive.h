// AssetArchive: an ".assetpak" asset archive, a zip whose entries are assets. An entry's first
// folder is the asset's kind and the rest of its path the asset's name ("text/yframe.so" is the
// text asset "yframe.so"); the archive's order is the zip's entry order.
//
// Kinds and their type names: "text" TextAsset (bytes), "object" ObjectTemplate (a JSON tree,
// see ObjectTemplate.h), "texture" Texture (image bytes); an entry of another kind, or with no
// folder, is listed as "Asset" and loaded by nothing here.
//
// Opened from bytes in memory at once, or from a local file through a request that a routine
// awaits. Limits: an archive is held whole in memory; only local files, no remote URLs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/scene/ObjectTemplate.h"
#include "Platform/scene/Routine.h"
#include "Platform/storage/ZipFile.h"

namespace Platform {

struct TextAsset {
    std::string name;
    std::shared_ptr<const Bytes> bytes;
};

struct AssetInfo {
    std::string name;
    std::string typeName;
};

class AssetArchiveRequest;

class AssetArchive {
public:
    ~AssetArchive();
    AssetArchive(const AssetArchive&) = delete;
    AssetArchive& operator=(const AssetArchive&) = delete;

    // Nothing when the bytes are no archive. The bytes are shared, not copied.
    static std::shared_ptr<AssetArchive> OpenMemory(std::shared_ptr<const Bytes> bytes);
    // Reads "file://" + path, or a plain path. The request is complete when it returns.
    static std::shared_ptr<AssetArchiveRequest> OpenFileRequest(const std::string& url);

    // Every text asset, in the archive's order. Nothing once unloaded.
    std::vector<TextAsset> LoadAllTextAssets() const;
    // Every text asset, in the archive's order, streamed without holding it whole: open(name, size)
    // gives the sink for its bytes, kept(name) follows once it arrived whole and checked. A damaged
    // entry is left out as LoadAllTextAssets leaves it out (its sink may have had part of it).
    void StreamTextAssets(
        const std::function<ZipFile::Sink(const std::string& name, std::uint64_t size)>& open,
        const std::function<void(const std::string& name)>& kept) const;
    // The template by name, with or without its "object/" folder; nothing when absent or once
    // unloaded. Throws TemplateError when the entry is there but holds no template.
    std::shared_ptr<ObjectTemplate> LoadTemplate(const std::string& name);
    // Every asset, in the archive's order, with its type name.
    std::vector<AssetInfo> AssetNames() const;

    // Closes the archive. Objects instantiated from it always stay (they belong to the scene) and
    // so do text assets' bytes; without keepLoadedObjects the templates it handed out are released.
    void Unload(bool keepLoadedObjects);
    bool IsLoaded() const { return zip_ != nullptr; }

    // The type name of an asset kind ("text" -> "TextAsset").
    static std::string TypeNameOfKind(const std::string& kind);

private:
    explicit AssetArchive(std::unique_ptr<ZipFile> zip);
    std::unique_ptr<ZipFile> zip_;
    std::vector<std::weak_ptr<ObjectTemplate>> handedOut_;
};

// An archive being opened; a routine awaits Done(). Holds the archive until released.
class AssetArchiveRequest {
public:
    Completion& Done() { return done_; }
    bool IsDone() const { return done_.IsSet(); }
    bool IsSuccess() const { return archive_ != nullptr; }
    // Why the archive could not be opened; empty on success.
    const std::string& Error() const { return error_; }
    std::shared_ptr<AssetArchive> Archive() const { return archive_; }

private:
    friend class AssetArchive;
    Completion done_;
    std::shared_ptr<AssetArchive> archive_;
    std::string error_;
};

}  // namespace Platform
