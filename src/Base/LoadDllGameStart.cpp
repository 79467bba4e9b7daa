// The game start: register the metadata images, load the code modules in their two passes,
// report the milestone, create the game's root object, then wait for the game to take over.
#include "Base/LoadDll.h"
#include "Base/Scripts/BaseSdkTool.h"
#include "Platform/code/MetadataRegistry.h"
#include "Platform/code/ModuleLoader.h"
#include "Platform/core/Clock.h"
#include "Platform/core/Log.h"
#include "Platform/scene/ObjectTemplate.h"
#include "Platform/scene/Scene.h"
#include "Platform/storage/AssetArchive.h"
#include "Platform/storage/Preferences.h"

using Platform::Log;

namespace {

std::string Now() {
    return Platform::Clock::LocalText(Platform::Clock::Current().Now());
}

std::shared_ptr<Platform::AssetArchive> OpenOrFail(const std::shared_ptr<LoadDll::Bytes>& bytes,
                                                   const std::string& name) {
    auto archive = Platform::AssetArchive::OpenMemory(bytes);
    if (!archive) throw std::runtime_error("no archive in " + name);
    return archive;
}

bool FirstIs(const std::string& name, char lower, char upper) {
    return !name.empty() && (name.front() == lower || name.front() == upper);
}

// The module's bytes go once they are in its memory file.
void LoadModule(Platform::TextAsset& asset) {
    Log::Info("load dll " + asset.name);
    auto bytes = std::move(asset.bytes);
    Platform::ModuleLoader::Load(*bytes, asset.name);
}

void LoadGuarded(Platform::TextAsset& asset) {
    try {
        LoadModule(asset);
    } catch (const Platform::ModuleLoadError& e) {
        Log::Error("DLL Load Error : " + e.FullText());
    } catch (const std::exception& e) {
        Log::Error(std::string("DLL Load Error : ") + e.what());
    }
}

}  // namespace

void LoadDll::LoadMetadataForAOTAssemblies() {
    auto archive = OpenOrFail(TakeDecipheredArchive("aot.assetpak"), "aot.assetpak");
    for (auto& asset : archive->LoadAllTextAssets()) {
        // The result of each registration is not used: a rejected image only costs speed.
        (void)Platform::MetadataRegistry::Register(*asset.bytes, Platform::MetadataMode::SuperSet);
    }
}

void LoadDll::StartGame() {
    gameStarted_ = true;
    LoadMetadataForAOTAssemblies();
    // Each archive's bytes go as soon as its entries are out: at most the archive and its
    // entries, or the entries and one module's memory file, are alive at once.
    auto f = OpenOrFail(TakeDecipheredArchive("tkframework.assetpak"), "tkframework.assetpak")
                 ->LoadAllTextAssets();
    auto g = OpenOrFail(TakeDecipheredArchive("tkgame.assetpak"), "tkgame.assetpak")->LoadAllTextAssets();
    // First pass, unguarded: a failure here ends the game start.
    for (auto& asset : f) {
        if (FirstIs(asset.name, 'y', 'Y')) LoadModule(asset);
    }
    for (auto& asset : g) {
        if (FirstIs(asset.name, 'g', 'G')) LoadModule(asset);
    }
    // Second pass, each load guarded.
    for (auto& asset : f) {
        if (!FirstIs(asset.name, 'y', 'Y')) LoadGuarded(asset);
    }
    for (auto& asset : g) {
        if (!FirstIs(asset.name, 'g', 'G')) LoadGuarded(asset);
    }
    progressValue = P_LoadAsb;
    TKBase::BaseSdkTool::PlatformEventReport("code_update_complete");

    auto baseBytes = GetAssetData("xhotfix/base.assetpak");
    if (!baseBytes || baseBytes->empty()) Log::Info("Start Load mould null");
    auto base = Platform::AssetArchive::OpenMemory(baseBytes);
    Log::Info("DLL Load Complete " + Now());
    Platform::Preferences::Current().SetInt("GameLauncher", 0);
    if (!base) throw std::runtime_error("xhotfix/base.assetpak is no archive");
    auto mould = base->LoadTemplate("Game.mould");
    if (!mould) throw std::runtime_error("no template Game.mould in xhotfix/base.assetpak");
    auto root = Platform::Instantiate(*mould, nullptr);
    Log::Info("GameLauncher Begin " + Now());
    root->SetName("Game");
    StartRoutine(Clear());
}

Platform::Routine LoadDll::Clear() {
    s_assetDatas.clear();
    s_Archive.clear();
    Log::Info("1等待启动。。。" + Now());
    auto& prefs = Platform::Preferences::Current();
    while (prefs.GetInt("GameLauncher") == 0) {
        co_await waitFrame;
    }
    Log::Info("2等待启动。。。" + Now());
    UpdateTip.reset();
    isClose = true;
    if (backgroundObject) {
        Platform::Scene::Current().Destroy(backgroundObject.get());
        backgroundObject.reset();
    }
}
