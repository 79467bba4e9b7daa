// The smallest game module: one component, placed on the root template "Game.mould", that gives
// the hand-over signal when it starts.
#include <string>

#include "Platform/core/Log.h"
#include "Platform/scene/ComponentRegistry.h"
#include "Platform/storage/Preferences.h"

namespace {
class MineGame : public Platform::Component {
public:
    std::string TypeName() const override { return "MineGame"; }

protected:
    void OnStarted() override {
        Platform::Log::Info("out-of-tree game runs");
        Platform::Preferences::Current().SetInt("GameLauncher", 1);
    }
};
}  // namespace

extern "C" void TkModuleInit() {
    Platform::RegisterComponent<MineGame>("MineGame");
}
