// The game start: register the metadata images, load the code modules in their two passes,
// report the milestone, create the game's root object, then wait for the game to take over.
#include <exception>
#include <optional>
#include <span>
#include <utility>
#include <vector>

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

// A code module read from its archive straight into its memory file. A failure to make or fill
// that file is kept and raised when the module's turn to load comes, as a load failure.
struct PendingModule {
    std::string name;
    std::optional<Platform::ModuleImage> image;
    std::exception_ptr error;
};

std::vector<PendingModule> ReadModules(const Platform::AssetArchive& archive) {
    std::vector<PendingModule> modules;
    PendingModule current;
    archive.StreamTextAssets(
        [&current](const std::string& name, std::uint64_t) -> Platform::ZipFile::Sink {
            current = PendingModule{name, std::nullopt, nullptr};
            try {
                current.image.emplace(name);
            } catch (...) {
                current.error = std::current_exception();
            }
            return [&current](std::span<const std::uint8_t> piece) {
                if (current.error) return;
                try {
                    current.image->Append(piece);
                } catch (...) {
                    current.error = std::current_exception();
                }
            };
        },
        [&](const std::string&) { modules.push_back(std::move(current)); });
    return modules;
}

// The archive's bytes go once its modules are in their memory files.
std::vector<PendingModule> ReadModules(const std::shared_ptr<LoadDll::Bytes>& bytes,
                                       const std::string& name) {
    return ReadModules(*OpenOrFail(bytes, name));
}

void LoadModule(PendingModule& module) {
    Log::Info("load dll " + module.name);
    if (module.error) std::rethrow_exception(std::exchange(module.error, nullptr));
    Platform::ModuleLoader::Load(std::move(*module.image), module.name);
    module.image.reset();
}

void LoadGuarded(PendingModule& module) {
    try {
        LoadModule(module);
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
    auto f = ReadModules(TakeDecipheredArchive("tkframework.assetpak"), "tkframework.assetpak");
    auto g = ReadModules(TakeDecipheredArchive("tkgame.assetpak"), "tkgame.assetpak");
    // First pass, unguarded: a failure here ends the game start.
    for (auto& module : f) {
        if (FirstIs(module.name, 'y', 'Y')) LoadModule(module);
    }
    for (auto& module : g) {
        if (FirstIs(module.name, 'g', 'G')) LoadModule(module);
    }
    // Second pass, each load guarded.
    for (auto& module : f) {
        if (!FirstIs(module.name, 'y', 'Y')) LoadGuarded(module);
    }
    for (auto& module : g) {
        if (!FirstIs(module.name, 'g', 'G')) LoadGuarded(module);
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
