#include "LaunchWatch.h"

#include <string_view>

#include "Platform/engine/Engine.h"
#include "Platform/net/HttpClient.h"
#include "Platform/scene/Scene.h"
#include "Platform/scene/SceneObject.h"
#include "Platform/ui/UiText.h"

namespace Launcher {

namespace {

constexpr std::string_view kDownload = "DownloadFile ";
constexpr std::string_view kManifestStem = "dllfiles_";
constexpr std::string_view kManifestCount = " OK :count = ";

}  // namespace

LaunchWatch::LaunchWatch(std::string dataPath, std::FILE* progress)
    : dataPath_(std::move(dataPath)), progress_(progress) {
    token_ = Platform::Log::AddCallback(
        [this](std::string_view message, std::string_view stackTrace, Platform::LogType type) {
            OnLog(std::string(message), std::string(stackTrace), type);
        });
}

LaunchWatch::~LaunchWatch() {
    Platform::Log::RemoveCallback(token_);
}

void LaunchWatch::OnLog(const std::string& message, const std::string& stackTrace, Platform::LogType type) {
    using Platform::LogType;
    const std::string_view m = message;
    if (type == LogType::Log && m.starts_with("Download dllfiles ")) {
        // "Download dllfiles NAME OK :count = N": how many files the manifest lists.
        if (auto at = m.rfind(kManifestCount); at != std::string_view::npos) {
            listed_ = std::atoi(message.c_str() + at + kManifestCount.size());
        }
        return;
    }
    if (m.starts_with(kDownload) && (m.ends_with(" ok!") || m.ends_with(" Failed!"))) {
        const std::string_view rest = m.substr(kDownload.size());
        if (rest.starts_with(dataPath_ + "/")) {
            // "DownloadFile PATH NAME Failed!": a listed file that did not reach the update folder.
            if (type == LogType::Error) ++failed_;
        } else if (!rest.starts_with(kManifestStem)) {
            // "DownloadFile NAME ok!" or "... Failed!": one listed file's fetch has ended.
            ++fetched_;
            lastFile_ = std::string(rest.substr(0, rest.rfind(' ')));
        }
        return;
    }
    if (stopped_) return;
    if (type == LogType::Error &&
        (m.ends_with(": the launch cannot go on") ||
         (m.ends_with(" is not exists") && m.find(kManifestStem) != std::string_view::npos))) {
        stopped_.emplace(kExitCannotGoOn, message);
    } else if (type == LogType::Exception && stackTrace == "in a top-level routine") {
        if (m.find("unknown component type") != std::string_view::npos) {
            stopped_.emplace(kExitUnknownComponent, message);
        } else {
            stopped_.emplace(kExitRoutineError, message);
        }
    }
}

void LaunchWatch::Print(const std::string& line) {
    if (!progress_) return;
    std::fprintf(progress_, "launcher: %s\n", line.c_str());
    std::fflush(progress_);
}

void LaunchWatch::AfterFrame(Platform::Engine& engine, const Platform::UiText* tip) {
    if (!progress_) return;
    if (tip && tip->Text() != shownTip_) {
        shownTip_ = tip->Text();
        std::string line = "progress " + shownTip_;
        if (listed_ > 0 || fetched_ > 0) {
            line += ", file " + std::to_string(fetched_) + " of " + std::to_string(listed_) + " listed";
            if (!lastFile_.empty()) line += " (last " + lastFile_ + ")";
        }
        line += ", " + std::to_string(engine.Http().Stats().bytes) + " bytes received";
        Print(line);
    }
    auto* dialog = engine.GetScene().Find("NetworkErrorDialog");
    if ((dialog != nullptr) != dialogShown_) {
        dialogShown_ = dialog != nullptr;
        std::string text;
        if (auto* textObject = engine.GetScene().Find("NetworkErrorDialog/Panel/Text")) {
            if (auto label = textObject->GetComponent<Platform::UiText>()) text = label->Text();
        }
        Print(dialogShown_ ? "dialog open: \"" + text + "\" (the version server does not answer; retrying)"
                           : "dialog closed");
    }
}

}  // namespace Launcher
