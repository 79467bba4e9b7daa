// UiDialogTree: the launcher's network-error dialog as a tree of UI elements (a screen canvas, a
// half-dark panel, a message text and an "ok" button with its label), for tests of the UI model.
#pragma once

#include <string>

#include "Platform/Scene.h"
#include "Platform/UiButton.h"
#include "Platform/UiCanvas.h"
#include "Platform/UiGraphic.h"
#include "Platform/UiRect.h"
#include "Platform/UiText.h"

namespace TestSupport {

// Holds raw pointers and owns none of the objects, so a tree is usable only as long as the objects
// made in the scene live.
struct UiDialogTree {
    Platform::SceneObject* root = nullptr;
    Platform::SceneObject* panel = nullptr;
    Platform::SceneObject* text = nullptr;
    Platform::SceneObject* button = nullptr;
    Platform::SceneObject* buttonText = nullptr;

    // Parents come before children because CreateObject takes the parent's pointer: root, panel,
    // then text and button, then the button's label. The message goes to the text alone; the
    // button's caption is fixed.
    static UiDialogTree Build(Platform::Scene& scene, const std::string& message) {
        using namespace Platform;
        // Both the message and the button's caption go through here, so they share font, size,
        // colour and alignment.
        auto label = [](SceneObject& o, const std::string& s) {
            auto text = o.AddComponent<UiText>();
            text->SetText(s);
            text->SetFontName("Arial.ttf");
            text->SetFontSize(36);
            text->SetColor({1, 1, 1, 1});
            text->SetAlignment(UiTextAlignment::MiddleCenter);
        };
        auto stretch = [](SceneObject& o) { UiRect::Of(o).StretchOverParent(); };
        auto place = [](SceneObject& o, UiVec2 anchorMin, UiVec2 anchorMax, UiVec2 sizeDelta) {
            auto& rect = UiRect::Of(o);
            rect.SetAnchorMin(anchorMin);
            rect.SetAnchorMax(anchorMax);
            rect.SetSizeDelta(sizeDelta);
            rect.SetAnchoredPosition({0, 0});
        };
        UiDialogTree tree;
        tree.root = scene.CreateObject("NetworkErrorDialog").get();
        tree.root->AddComponent<UiCanvas>();
        // The returned reference is dropped; the call is here for its effect on the root.
        UiRect::Of(*tree.root);
        tree.root->AddComponent<UiCanvasScaler>();
        tree.root->AddComponent<UiRaycaster>();

        tree.panel = scene.CreateObject("Panel", tree.root).get();
        tree.panel->AddComponent<UiImage>()->SetColor({0, 0, 0, 0.5f});
        stretch(*tree.panel);

        tree.text = scene.CreateObject("Text", tree.panel).get();
        label(*tree.text, message);
        place(*tree.text, {0.25f, 0.5f}, {0.75f, 0.5f}, {400, 100});

        tree.button = scene.CreateObject("Button", tree.panel).get();
        tree.button->AddComponent<UiButton>();
        tree.button->AddComponent<UiImage>()->SetColor({0.5f, 0.5f, 0.5f, 1});
        place(*tree.button, {0.45f, 0.35f}, {0.55f, 0.4f}, {100, 50});

        // The parent is the button, not the panel, so the stretch below covers the button's area.
        tree.buttonText = scene.CreateObject("ButtonText", tree.button).get();
        label(*tree.buttonText, "ok");
        stretch(*tree.buttonText);
        return tree;
    }

    // Needs a tree returned by Build: in a default-constructed one the button is null, and this
    // dereferences it.
    Platform::UiButton& Button() const { return *button->GetComponent<Platform::UiButton>(); }
};

}  // namespace TestSupport
