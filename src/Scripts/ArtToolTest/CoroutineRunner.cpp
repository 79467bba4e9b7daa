/*
 * Registers the component by name as a side effect of static initialisation.
 */
#include "Scripts/ArtToolTest/CoroutineRunner.h"

#include "Platform/scene/ComponentRegistry.h"

namespace {
const bool registered = [] {
    Platform::RegisterComponent<CoroutineRunner>("CoroutineRunner");
    return true;
}();
}  // namespace
