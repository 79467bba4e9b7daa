// Preferences adapter: the store is a JSON object of integers, read and written with nlohmann/json
// and replaced through FileSystem::WriteAllBytesAtomic.
// Limits: the whole store is rewritten on every change (it holds a handful of keys).
#include "Platform/storage/Preferences.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <limits>
#include <stdexcept>

#include "Platform/core/Log.h"
#include "Platform/storage/FileSystem.h"

namespace Platform {
namespace {
// Keeps integer preferences in a map that mirrors one JSON file. The constructor fills the map
// through Load, the getters read memory alone, and SetInt changes the map and then has Save write
// all of it. File trouble that Save or Load catches becomes a warning, so the map stays usable
// without the disk. g_current is the process-wide slot behind Current, CurrentOrNull and
// CurrentSlot.
std::atomic<Preferences*> g_current{nullptr};
}

Preferences::Preferences(const std::filesystem::path& folder) : path_(folder / FileName) {
    Load();
}

bool Preferences::HasKey(const std::string& key) const {
    return values_.contains(key);
}

std::int32_t Preferences::GetInt(const std::string& key, std::int32_t defaultValue) const {
    auto it = values_.find(key);
    return it == values_.end() ? defaultValue : it->second;
}

void Preferences::SetInt(const std::string& key, std::int32_t value) {
    // Changed before the write, so the value holds even when Save fails. An equal value is written
    // again too.
    values_[key] = value;
    Save();
}

void Preferences::Load() {
    if (!FileSystem::Exists(path_)) return;
    try {
        auto store = nlohmann::json::parse(FileSystem::ReadAllText(path_));
        if (!store.is_object()) throw std::runtime_error("not an object");
        // Filled apart from values_, so one bad entry discards the whole store: {"a": 1, "b": 2.5}
        // throws at b and a is not kept either.
        std::map<std::string, std::int32_t> values;
        for (auto& [key, value] : store.items()) {
            // A float is refused even when whole, such as 2.0, and so is 2147483648, one above the
            // 32-bit maximum.
            if (!value.is_number_integer() ||
                value.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
                value.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
                throw std::runtime_error("value of \"" + key + "\" is not a 32-bit integer");
            }
            values[key] = value.get<std::int32_t>();
        }
        values_ = std::move(values);
    } catch (const std::exception& e) {
        // The damaged file stays on disk until the next SetInt replaces it.
        Log::Warning("Preferences: damaged store " + path_.string() + " read as empty (" + e.what() + ")");
    }
}

void Preferences::Save() const {
    nlohmann::json store(values_);
    // The replace handler matters because dump would otherwise throw on a key that is not valid
    // UTF-8, and that exception is not one the catch below takes.
    auto text = store.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    try {
        FileSystem::CreateDirectory(path_.parent_path());
        FileSystem::WriteAllBytesAtomic(path_,
                                        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    } catch (const FileSystemError& e) {
        Log::Warning(std::string("Preferences: not saved: ") + e.what());
    }
}

Preferences& Preferences::Current() {
    auto* current = g_current.load();
    if (!current) throw std::logic_error("no stored preferences installed");
    return *current;
}

Preferences* Preferences::CurrentOrNull() {
    return g_current.load();
}

std::atomic<Preferences*>& Preferences::CurrentSlot() {
    return g_current;
}

}  // namespace Platform
