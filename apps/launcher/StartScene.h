// The start scene of the host program: the default background "StartView/RawImage", a canvas
// with the percentage text and the progress bar, and the launcher component wired to them.
#pragma once

#include <memory>

#include "Base/LoadDll.h"
#include "Platform/scene/Scene.h"

namespace Launcher {

std::shared_ptr<LoadDll> BuildStartScene(Platform::Scene& scene);

}  // namespace Launcher
