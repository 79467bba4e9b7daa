// The network gate: one probe of the configuration URL at a time, and the "Network Error"
// dialog built in code while the version server does not answer.
#include "Base/LoadDll.h"
#include "Platform/HttpRequest.h"
#include "Platform/Scene.h"
#include "Platform/UiButton.h"
#include "Platform/UiCanvas.h"
#include "Platform/UiGraphic.h"
#include "Platform/UiRect.h"
#include "Platform/UiText.h"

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

void Stretch(SceneObject& object) {
    auto& rect = UiRect::Of(object);
    rect.SetAnchorMin({0, 0});
    rect.SetAnchorMax({1, 1});
    rect.SetOffsetMin({0, 0});
    rect.SetOffsetMax({0, 0});
}

void Place(SceneObject& object, UiVec2 anchorMin, UiVec2 anchorMax, UiVec2 sizeDelta) {
    auto& rect = UiRect::Of(object);
    rect.SetAnchorMin(anchorMin);
    rect.SetAnchorMax(anchorMax);
    rect.SetSizeDelta(sizeDelta);
    rect.SetAnchoredPosition({0, 0});
}

}  // namespace

Platform::Routine LoadDll::CheckInternetConnection(std::string url) {
    auto request = HttpRequest::Get(url);
    request->SetTimeout(5);
    request->DiscardBody();
    co_await request->Send();
    const auto result = request->Result();
    isNetPass = !(result == HttpResult::ConnectionError || result == HttpResult::ProtocolError);
}

void LoadDll::ShowNetworkErrorDialog(const std::string& msg) {
    if (m_Dialog) return;
    auto& scene = Scene::Current();
    auto dialog = scene.CreateObject("NetworkErrorDialog");
    dialog->AddComponent<UiCanvas>();
    dialog->AddComponent<UiCanvasScaler>();
    dialog->AddComponent<UiRaycaster>();

    auto panel = scene.CreateObject("Panel", dialog.get());
    panel->AddComponent<UiImage>()->SetColor({0, 0, 0, 0.5f});
    Stretch(*panel);

    auto text = scene.CreateObject("Text", panel.get());
    Label(*text, msg);
    Place(*text, {0.25f, 0.5f}, {0.75f, 0.5f}, {400, 100});

    auto buttonObject = scene.CreateObject("Button", panel.get());
    auto button = buttonObject->AddComponent<UiButton>();
    buttonObject->AddComponent<UiImage>()->SetColor({0.5f, 0.5f, 0.5f, 1});
    Place(*buttonObject, {0.45f, 0.35f}, {0.55f, 0.4f}, {100, 50});

    auto buttonText = scene.CreateObject("ButtonText", buttonObject.get());
    Label(*buttonText, "ok");
    Stretch(*buttonText);

    m_Dialog = dialog;
    button->AddClickListener([this] { DialogClose(); });
}

void LoadDll::DialogClose() {
    if (m_Dialog) {
        Scene::Current().Destroy(m_Dialog.get());
        m_Dialog.reset();
    }
    isNetPass = true;
}
