// The "Network Error" dialog, built in code because no archive is loaded yet when it is needed: a
// screen canvas, a half-dark panel over the whole screen, the message and an "ok" button.
#pragma once

#include <string>

#include "Platform/scene/Scene.h"
#include "Platform/ui/UiButton.h"

struct NetworkErrorDialog {
    Platform::SceneObject* root = nullptr;
    Platform::SceneObject* panel = nullptr;
    Platform::SceneObject* text = nullptr;
    Platform::SceneObject* button = nullptr;
    Platform::SceneObject* buttonText = nullptr;

    // Creates the dialog at the root of the scene; the button has no listener yet.
    static NetworkErrorDialog Build(Platform::Scene& scene, const std::string& message);
    Platform::UiButton& Button() const { return *button->GetComponent<Platform::UiButton>(); }
};
