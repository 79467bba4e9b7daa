// The sample game's main module: loaded in the first pass (its name begins with "g"). Its
// component sits on the root template "Game.mould" and takes over from the launcher.
#include "Base/LoadDll.h"
#include "ExternFunc/TKBaseData.h"
#include "Platform/core/Json.h"
#include "Platform/core/Log.h"
#include "Platform/host/Application.h"
#include "Platform/scene/ComponentRegistry.h"
#include "Platform/storage/FileSystem.h"
#include "Platform/storage/Preferences.h"

namespace {
class GameMain : public Platform::Component {
public:
    std::string TypeName() const override { return "GameMain"; }
    void ApplyFields(const nlohmann::json& fields) { greeting_ = fields.value("greeting", greeting_); }

protected:
    void OnStarted() override {
        Platform::Log::Info("sample game runs: " + greeting_);
        KeepConfiguration();
        // The hand-over signal the launcher waits for.
        Platform::Preferences::Current().SetInt("GameLauncher", 1);
    }

private:
    // The launcher compares the next configuration's manifest with this one to sweep files that
    // are no longer listed; keeping it is the game's part.
    static void KeepConfiguration() {
        auto config = TKBase::TKBaseData::mServerConfig;
        if (!config) return;
        const std::string folder = Platform::Application::Current().PersistentDataPath() + "/" +
                                   LoadDll::GetBaseVersion().value_or("10000000");
        Platform::FileSystem::CreateDirectory(folder);
        const std::string text = Platform::Json::Write(*config);
        Platform::FileSystem::WriteAllBytesAtomic(
            folder + "/serverinfo.txt",
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    std::string greeting_ = "hello";
};
}  // namespace

extern "C" void TkModuleInit() {
    Platform::RegisterComponent<GameMain>("GameMain");
}
