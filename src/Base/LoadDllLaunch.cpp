// The start step, the launch sequence and the start background; the host SDK's messages.
#include "Base/LoadDll.h"
#include "Base/Scripts/BaseSdkTool.h"
#include "Platform/core/ErrorText.h"
#include "Platform/core/Log.h"
#include "Platform/host/Application.h"
#include "Platform/scene/ObjectTemplate.h"
#include "Platform/scene/Scene.h"
#include "Platform/storage/AssetArchive.h"
#include "Platform/storage/FileSystem.h"
#include "TkSettings.h"

using Platform::Log;
namespace FileSystem = Platform::FileSystem;

LoadDll::LoadDll() = default;

LoadDll::~LoadDll() {
    // Routines refer to this component's members (the hand-over wait to waitFrame): they end first.
    if (auto* scheduler = Platform::Scheduler::CurrentOrNull()) scheduler->StopAll(this);
    if (Instance == this) Instance = nullptr;
}

void LoadDll::OnDestroyed() {
    if (Instance == this) Instance = nullptr;
    // The dialog's button calls back into this component: it goes with it.
    if (m_Dialog) {
        Platform::Scene::Current().Destroy(m_Dialog.get());
        m_Dialog.reset();
    }
}

void LoadDll::OnStarted() {
    Platform::Application::Current().SetNeverSleep(true);
    Instance = this;
    Log::Info("dll Start");
    TKBase::BaseSdkTool::PlatformEventReport("open_game");
    // An unreadable record throws: the start step ends here, and the runtime logs it.
    GetLocalVersion();
    m_packWairDownList[0] = std::make_shared<PackWairDownList>();
    TryStartLaunch();
}

void LoadDll::OnSdkInitSuccess(const String& /*data*/) {
    Log::Info("quzarosdk OnSdkInitSuccess");
    TryStartLaunch();
}

void LoadDll::OnSdkInitFail(const String& /*data*/) {
    Log::Info("quzarosdk onSdkInitFail");
}

void LoadDll::TryStartLaunch() {
    // The component holds the state of one launch: a second sequence would share the gate, the
    // dialog, the step and the archive table, and load the code twice.
    if (launchRunning_) {
        Log::Info("launch sequence already running; request ignored");
        return;
    }
    if (gameStarted_) {
        Log::Info("game already started; launch request ignored");
        return;
    }
    StartRoutine(StartLaunch());
}

Platform::Routine LoadDll::StartLaunch() {
    launchRunning_ = true;
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) {}
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        ~Running() { flag = false; }
    } running{launchRunning_};
    co_await RunLaunch();
}

Platform::Routine LoadDll::RunLaunch() {
    auto& app = Platform::Application::Current();
    // 1. Environment.
    TKBase::B_GameEnvironment::Instance->InitEnvType();
    // 2. Configuration URL.
    if (!mLocalVersion) {
        Log::Error("no version record in the package: the launch cannot go on");
        co_return;
    }
    if (RefuseSegment("BaseVersion", GetBaseVersion().value_or(""))) co_return;
    const std::string url = mLocalVersion->VersionServer.value_or("") + "/" + GetBaseVersion().value_or("") +
                            "/" + sPlatform + "/serverinfo.txt";
    // 3. Network gate.
    while (!isNetPass) {
        co_await CheckInternetConnection(url);
        if (isNetPass) break;
        Log::Error("Connect ServerInfo Failed : " + url);
        co_await Platform::WaitSeconds(1);
        ShowNetworkErrorDialog("Network Error");
    }
    DialogClose();
    // 4. Configuration. The previous run's configuration is stored under the base version.
    UpdatePath = app.PersistentDataPath() + "/" + GetBaseVersion().value_or("") + "/";
    co_await GetVersionInfo();
    // 5. Publication.
    if (!mServerConfig) {
        Log::Error("no server configuration from any source: the launch cannot go on");
        co_return;
    }
    // Both become folder or file names below the data folder.
    if (RefuseSegment("resver", mServerConfig->resver.value_or("")) ||
        RefuseSegment("codemd5", mServerConfig->codemd5.value_or(""))) {
        co_return;
    }
    // The records already live in TKBaseData, where the manifest update and the game read them.
    mGameResVersion = mServerConfig->resver;
    Log::Info("GetVersionInfo (" + mServerConfig->cdn.value_or("") + ") finish");
    // 6. Directories.
    const std::string resVersion = GetGameResVersion().value_or("");
    UpdatePath = app.PersistentDataPath() + "/" + resVersion + "/";
    switch (TKBase::B_GameEnvironment::Instance->EnvType()) {
        case TKBase::B_EGameEnvType::Intranet:
            UpdateServer = std::string("http://") + TkSettings::IntranetContentHost + "/CDN/public/" +
                           resVersion + "/" + sPlatform + "/";
            break;
        case TKBase::B_EGameEnvType::Extranet:
            UpdateServer = mServerConfig->cdn.value_or("") + "/public/" + resVersion + "/" + sPlatform + "/";
            break;
        case TKBase::B_EGameEnvType::Production:
            UpdateServer =
                mServerConfig->cdn.value_or("") + "/production/" + resVersion + "/" + sPlatform + "/";
            break;
    }
    Log::Info("ServerConfig : " + UpdateServer.value_or(""));
    // 7. The start background.
    co_await ShowStartBackground();
    // 8. The code update, whose last action is the game start.
    co_await Platform::NextFrame();
    co_await DownloadMD5File([this] { StartGame(); });
}

Platform::Routine LoadDll::ShowStartBackground() {
    auto& scene = Platform::Scene::Current();
    auto* found = scene.Find("StartView/RawImage");
    backgroundObject = found ? found->shared_from_this() : nullptr;
    if (!backgroundObject) {
        Log::Info("没有StartView/RawImage obj");
        co_return;
    }
    backgroundObject->SetActive(false);
    const std::string path = UpdatePath.value_or("") + "xhotfix/updateres.assetpak";
    if (!FileSystem::Exists(path)) {
        backgroundObject->SetActive(true);
        co_return;
    }
    const std::string localUrl = "file://" + path;
    auto request = Platform::AssetArchive::OpenFileRequest(localUrl);
    co_await request->Done();
    if (!request->IsSuccess()) {
        Log::Error(request->Error());
        co_return;
    }
    auto archive = request->Archive();
    // The copy is opened before the update that would replace it runs: one that cannot be shown
    // is left out, never the end of the launch.
    try {
        auto bg = archive->LoadTemplate("Bg");
        Log::Info("AB no Bg : " + localUrl + " ");
        if (!bg) {
            for (auto& asset : archive->AssetNames()) {
                Log::Info("Obj : " + asset.name + "  (" + asset.typeName + ")");
            }
        } else {
            auto shown = Platform::Instantiate(*bg, backgroundObject->Parent());
            shown->SetActive(true);
            backgroundObject->SetActive(false);
            Log::Info("change Texture OK!(" + shown->Name() + ")");
        }
    } catch (...) {
        Log::Error("start background " + localUrl +
                   " left out: " + Platform::ErrorText(std::current_exception()));
    }
    archive->Unload(true);
}

const Platform::ProcessState::Registrar LoadDll::resetRegistrar_{"launcher statics", [] {
                                                                     m_sLog.reset();
                                                                     Instance = nullptr;
                                                                     UpdateServer.reset();
                                                                     UpdatePath.reset();
                                                                     GameAssemblyNames() = {"base.assetpak"};
                                                                     HotfixList.clear();
                                                                     AOTMetaAssemblyNames().clear();
                                                                     s_assetDatas.clear();
                                                                     s_Archive.clear();
                                                                     mOldServerConfig.reset();
                                                                     backgroundObject.reset();
                                                                     // The version record, resource version
                                                                     // and configuration live in TKBaseData,
                                                                     // which resets its own.
                                                                 }};
