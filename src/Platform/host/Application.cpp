/*
 * Answers questions about the optional package, with empty results when there is none, and keeps
 * the pointer to the application in force. That pointer is shared by the whole process.
 */
#include "Platform/host/Application.h"

#include <atomic>
#include <stdexcept>
#include <utility>

namespace Platform {
namespace {
// Atomic for the pointer alone, and not owning: the application must outlive its use through here.
std::atomic<Application*> g_current{nullptr};
}

Application::Application(std::string persistentDataPath, std::unique_ptr<AppPackage> package)
    : persistentDataPath_(std::move(persistentDataPath)), package_(std::move(package)) {}

std::string Application::PackagedFilesPath() const {
    return package_ ? package_->AssetsLocation() : std::string();
}

std::string Application::PackagePath() const {
    return package_ ? package_->Path() : std::string();
}

std::optional<std::string> Application::TextResource(const std::string& name) const {
    if (!package_) return std::nullopt;
    return package_->TextResource(name);
}

void Application::SetScreenSize(int width, int height) {
    // Both values are checked before either is stored, so SetScreenSize(800, 0) throws and leaves
    // the old size whole.
    if (width <= 0 || height <= 0) throw std::invalid_argument("screen size must be positive");
    screenWidth_ = width;
    screenHeight_ = height;
}

Application& Application::Current() {
    // Loaded once, so the pointer tested is the one returned even if another thread changes the
    // slot in between.
    auto* current = g_current.load();
    if (!current) throw std::logic_error("no application installed");
    return *current;
}

Application* Application::CurrentOrNull() {
    return g_current.load();
}

std::atomic<Application*>& Application::CurrentSlot() {
    return g_current;
}

}  // namespace Platform
