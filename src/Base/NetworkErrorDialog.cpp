#include "Base/NetworkErrorDialog.h"

#include "Platform/ui/UiCanvas.h"
#include "Platform/ui/UiGraphic.h"
#include "Platform/ui/UiRect.h"
#include "Platform/ui/UiText.h"

namespace {

using namespace Platform;

void Label(SceneObject& object, const std::string& text) {
    auto label = object.AddComponent<UiText>();
    label->SetText(text);
    label->SetFontName("Arial.ttf");
    label->SetFontSize(36);
    label->SetColor({1, 1, 1, 1});
    label->SetAlignment(UiTextAlignment::MiddleCenter);
}

void Place(SceneObject& object, UiVec2 anchorMin, UiVec2 anchorMax, UiVec2 sizeDelta) {
    auto& rect = UiRect::Of(object);
    rect.SetAnchorMin(anchorMin);
    rect.SetAnchorMax(anchorMax);
    rect.SetSizeDelta(sizeDelta);
    rect.SetAnchoredPosition({0, 0});
}

}  // namespace

NetworkErrorDialog NetworkErrorDialog::Build(Scene& scene, const std::string& message) {
    NetworkErrorDialog dialog;
    dialog.root = scene.CreateObject("NetworkErrorDialog").get();
    dialog.root->AddComponent<UiCanvas>();
    dialog.root->AddComponent<UiCanvasScaler>();
    dialog.root->AddComponent<UiRaycaster>();

    dialog.panel = scene.CreateObject("Panel", dialog.root).get();
    dialog.panel->AddComponent<UiImage>()->SetColor({0, 0, 0, 0.5f});
    UiRect::Of(*dialog.panel).StretchOverParent();

    dialog.text = scene.CreateObject("Text", dialog.panel).get();
    Label(*dialog.text, message);
    Place(*dialog.text, {0.25f, 0.5f}, {0.75f, 0.5f}, {400, 100});

    dialog.button = scene.CreateObject("Button", dialog.panel).get();
    dialog.button->AddComponent<UiButton>();
    dialog.button->AddComponent<UiImage>()->SetColor({0.5f, 0.5f, 0.5f, 1});
    Place(*dialog.button, {0.45f, 0.35f}, {0.55f, 0.4f}, {100, 50});

    dialog.buttonText = scene.CreateObject("ButtonText", dialog.button).get();
    Label(*dialog.buttonText, "ok");
    UiRect::Of(*dialog.buttonText).StretchOverParent();
    return dialog;
}
