// The list-based updater's version check and resource lists: the version files' first lines, the
// resource-list parser, and the loaders of the server, local and temp lists.
#include <cerrno>
#include <charconv>
#include <cstdint>

#include "Base/LoadDll.h"
#include "Platform/core/Log.h"
#include "Platform/host/Application.h"
#include "Platform/net/HttpRequest.h"
#include "Platform/storage/FileSystem.h"
#include "TkSettings.h"

using Platform::Log;
namespace FileSystem = Platform::FileSystem;

namespace {

// A signed 32-bit decimal with optional white space around it and an optional sign.
bool ParseInt32(std::string_view text, std::int32_t& out) {
    const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return false;
    }
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// One line "{'path','digest','size'}": the first character and the last two go whatever they
// are, every quote is dropped, and the rest splits at ",". None for an invalid line.
std::shared_ptr<LoadDll::ResInfo> ParseResLine(const std::string& line) {
    if (line.size() < 3) return nullptr;
    std::string inner;
    for (char c : std::string_view(line).substr(1, line.size() - 3)) {
        if (c != '\'') inner += c;
    }
    std::vector<std::string_view> fields;
    std::string_view rest = inner;
    for (;;) {
        auto comma = rest.find(',');
        fields.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (fields.size() < 3) return nullptr;
    auto info = std::make_shared<LoadDll::ResInfo>();
    if (!ParseInt32(fields[2], info->size)) return nullptr;
    info->md5Path = std::string(fields[0]);
    info->md5 = std::string(fields[1]);
    return info;
}

// Parses every line into the map; invalid lines go to onInvalid.
template <class OnInvalid>
void ParseResList(const std::string& content, LoadDll::ResMap& resMap, OnInvalid onInvalid) {
    std::string::size_type start = 0;
    for (;;) {
        const auto end = content.find('\n', start);
        const std::string line =
            content.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.size() > 1) {
            if (auto info = ParseResLine(line)) {
                const std::string key = info->md5Path.value_or("");
                resMap.Put(key, std::move(info));
            } else {
                onInvalid(line);
            }
        }
        if (end == std::string::npos) return;
        start = end + 1;
    }
}

}  // namespace

void LoadDll::LoadResourceMap(const String& content, ResMap& resMap) {
    if (!content || content->empty()) {
        Log::Warning("Can't load file_list");
        return;
    }
    ParseResList(*content, resMap, [](const std::string& line) { Log::Warning("invalid line: " + line); });
}

void LoadDll::LoadServerResourceMap() {
    const auto bytes = FileSystem::ReadAllBytes(UpdatePath.value_or("") + ServerListName);
    const std::string text(bytes.begin(), bytes.end());
    if (text.empty()) {
        Log::Warning("LoadServerResourceMap Can't load file_list");
        return;
    }
    ParseResList(text, m_gameResDict, [](const std::string&) {});
}

Platform::Routine LoadDll::LoadLocalResourceMap() {
    const std::string local = UpdatePath.value_or("") + LocalListName;
    if (FileSystem::Exists(local)) {
        LoadResourceMap(FileSystem::ReadAllText(local), m_localResDict);
        co_return;
    }
    auto request = BoundedGet(
        AsClientLocation(Platform::Application::Current().PackagedFilesPath() + "/" + ServerListName),
        TkSettings::ManifestMaxBytes);
    co_await request->Send();
    if (!request->Error().empty()) {
        Log::Info("获取配置信息失败!" + request->Error());
        co_return;
    }
    if (request->BodyComplete()) {
        LoadResourceMap(request->Text(), m_localResDict);
        Log::Info(std::to_string(m_localResDict.Size()) + " file(s) exist in game.");
    }
}

void LoadDll::LoadTempResourceMap() {
    const std::string path = UpdatePath.value_or("") + TempListName;
    if (!FileSystem::Exists(path)) return;
    std::string text = FileSystem::ReadAllText(path);
    if (!text.empty() && text.back() != '}') {
        // A torn last line: keep everything up to the line feed after the last complete entry.
        const auto brace = text.rfind('}');
        text = brace == std::string::npos ? std::string() : text.substr(0, brace + 2);
        // Written beside and renamed: a second interruption cannot cut it further.
        FileSystem::WriteAllBytesAtomic(path,
                                        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    LoadResourceMap(text, m_tempResDict);
}

Platform::Routine LoadDll::CheckPackage(std::string downloadServer, std::string sVerName,
                                        std::string lVerName,
                                        std::function<void(bool, String, String)> onFinish) {
    const std::string updatePath = UpdatePath.value_or("");
    std::int32_t size = 0;
    co_await DownloadFile(downloadServer, sVerName, [&size](std::int32_t count) { size = count; });
    bool changed = true;
    String oldVersion;
    String newVersion;
    const std::string serverVer = updatePath + sVerName;
    if (size <= 0 || !FileSystem::Exists(serverVer)) {
        Log::Info("Error " + serverVer);
        onFinish(false, std::nullopt, std::nullopt);
        co_return;
    }
    Log::Info("File.Exists: " + serverVer + " (" + std::to_string(size) + ")");
    newVersion = FileSystem::ReadFirstLine(serverVer);

    const std::string localVer = updatePath + lVerName;
    if (!FileSystem::Exists(localVer)) {
        auto request = BoundedGet(
            AsClientLocation(Platform::Application::Current().PackagedFilesPath() + "/" + sVerName),
            TkSettings::HttpMaxTextBytes);
        co_await request->Send();
        if (request->Result() == Platform::HttpResult::Success) {
            FileSystem::WriteAllBytesAtomic(localVer, request->Bytes());
        } else {
            Log::Error("包内无版本文件: " + request->Error());
        }
    }
    if (FileSystem::Exists(localVer)) {
        Log::Info("verName Exists: " + localVer + " (" + std::to_string(size) + ")");
        oldVersion = FileSystem::ReadFirstLine(localVer);
    }
    if (!newVersion) {
        Log::Info("verName Error " + localVer);
        changed = false;
    } else if (oldVersion && *oldVersion == *newVersion) {
        changed = false;
    }
    onFinish(changed, oldVersion, newVersion);
}
