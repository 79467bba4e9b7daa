#include "StartScene.h"

#include "Platform/ui/UiCanvas.h"
#include "Platform/ui/UiGraphic.h"
#include "Platform/ui/UiRect.h"
#include "Platform/ui/UiSlider.h"
#include "Platform/ui/UiText.h"

namespace Launcher {
using namespace Platform;

namespace {
void AddCanvas(SceneObject& object) {
    object.AddComponent<UiCanvas>();
    object.AddComponent<UiCanvasScaler>();
    object.AddComponent<UiRaycaster>();
}
}  // namespace

std::shared_ptr<LoadDll> BuildStartScene(Scene& scene) {
    auto startView = scene.CreateObject("StartView");
    AddCanvas(*startView);
    auto background = scene.CreateObject("RawImage", startView.get());
    // Without a texture the default background shows its colour: a dark blue-grey.
    background->AddComponent<UiRawImage>()->SetColor({0.09f, 0.11f, 0.16f, 1});
    UiRect::Of(*background).StretchOverParent();

    auto canvas = scene.CreateObject("LaunchCanvas");
    AddCanvas(*canvas);
    auto tipObject = scene.CreateObject("UpdateTip", canvas.get());
    auto tip = tipObject->AddComponent<UiText>();
    tip->SetFontSize(28);
    tip->SetAlignment(UiTextAlignment::MiddleCenter);
    auto& tipRect = UiRect::Of(*tipObject);
    tipRect.SetAnchorMin({0.5f, 0.1f});
    tipRect.SetAnchorMax({0.5f, 0.1f});
    tipRect.SetSizeDelta({200, 40});
    auto barObject = scene.CreateObject("ProgressBar", canvas.get());
    auto bar = barObject->AddComponent<UiSlider>();
    auto& barRect = UiRect::Of(*barObject);
    barRect.SetAnchorMin({0.1f, 0.05f});
    barRect.SetAnchorMax({0.9f, 0.05f});
    barRect.SetSizeDelta({0, 20});

    auto launcherObject = scene.CreateObject("Launcher");
    auto launcher = std::make_shared<LoadDll>();
    launcher->UpdateTip = tip;
    launcher->ProgressBar = bar;
    launcherObject->Attach(launcher);
    return launcher;
}

}  // namespace Launcher
