// The network gate: one probe of the configuration URL at a time, and the "Network Error"
// dialog while the version server does not answer.
#include "Base/LoadDll.h"
#include "Base/NetworkErrorDialog.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/scene/Scene.h"

using namespace Platform;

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
    auto dialog = NetworkErrorDialog::Build(Scene::Current(), msg);
    m_Dialog = dialog.root->shared_from_this();
    dialog.Button().AddClickListener([this] { DialogClose(); });
}

void LoadDll::DialogClose() {
    if (m_Dialog) {
        Scene::Current().Destroy(m_Dialog.get());
        m_Dialog.reset();
    }
    isNetPass = true;
}
