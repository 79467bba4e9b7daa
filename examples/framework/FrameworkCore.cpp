// The sample framework's core module: loaded in the first pass (its name begins with "y").
#include "Platform/core/Log.h"
#include "Platform/scene/ComponentRegistry.h"

namespace {
class FrameworkClock : public Platform::Component {
public:
    std::string TypeName() const override { return "FrameworkClock"; }
};
}  // namespace

extern "C" void TkModuleInit() {
    Platform::RegisterComponent<FrameworkClock>("FrameworkClock");
    Platform::Log::Info("sample framework core loaded");
}
