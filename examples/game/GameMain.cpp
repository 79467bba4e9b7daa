// The sample game's main module: loaded in the first pass (its name begins with "g"). Its
// component sits on the root template "Game.mould" and takes over from the launcher.
#include "Platform/ComponentRegistry.h"
#include "Platform/Log.h"
#include "Platform/Preferences.h"

namespace {
class GameMain : public Platform::Component {
public:
    std::string TypeName() const override { return "GameMain"; }
    void ApplyFields(const nlohmann::json& fields) { greeting_ = fields.value("greeting", greeting_); }

protected:
    void OnStarted() override {
        Platform::Log::Info("sample game runs: " + greeting_);
        // The hand-over signal the launcher waits for.
        Platform::Preferences::Current().SetInt("GameLauncher", 1);
    }

private:
    std::string greeting_ = "hello";
};
}  // namespace

extern "C" void TkModuleInit() { Platform::RegisterComponent<GameMain>("GameMain"); }
