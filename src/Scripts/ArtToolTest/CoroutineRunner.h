// CoroutineRunner: an empty component that the game code places on a scene object to run its
// resumable routines on. Registered as "CoroutineRunner", so templates can place it too.
#pragma once

#include <string>

#include "Platform/scene/Component.h"

class CoroutineRunner : public Platform::Component {
public:
    CoroutineRunner() = default;

    std::string TypeName() const override { return "CoroutineRunner"; }
};
