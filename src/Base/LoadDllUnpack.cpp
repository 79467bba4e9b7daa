// The package unpacker: every file the local resource list names and the update directory lacks
// is copied there from the packaged-files folder, one at a time.
#include <filesystem>

#include "Base/LoadDll.h"
#include "Platform/core/Log.h"
#include "Platform/host/Application.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/storage/FileSystem.h"
#include "TkSettings.h"

using Platform::Log;
namespace FileSystem = Platform::FileSystem;

Platform::Routine LoadDll::UnPackFiles() {
    Log::Info("补充更新目录没有的文件");
    co_await LoadLocalResourceMap();
    const std::string updatePath = UpdatePath.value_or("");
    const std::string packaged = Platform::Application::Current().PackagedFilesPath();
    // The walk goes over a copy of the entries: the map may change while a copy is awaited.
    const auto entries = m_localResDict.Entries();
    for (const auto& [key, info] : entries) {
        const std::string md5Path = info->md5Path.value_or("");
        if (RefuseOutside(md5Path)) continue;
        const std::string savePath = updatePath + md5Path;
        if (FileSystem::Exists(savePath)) continue;
        auto request = BoundedGet(AsClientLocation(packaged + "/" + md5Path), TkSettings::HttpMaxFileBytes);
        co_await request->Send();
        if (request->Succeeded()) {
            const auto folder = std::filesystem::path(savePath).parent_path();
            if (!folder.empty() && !FileSystem::DirectoryExists(folder)) FileSystem::CreateDirectory(folder);
            // Whole or absent: a file that is present is never replaced, so a part would stay.
            FileSystem::WriteAllBytesAtomic(savePath, request->Bytes());
        } else {
            Log::Info(request->Error());
        }
    }
}
