// Preferences: stored integer preferences (signed 32-bit), kept in one small file in the
// persistent data folder ("preferences.json", format in docs/formats.md). Values live in memory
// and every change is written through at once, replacing the file atomically, so a reader in this
// process sees a change immediately and a later process finds it. A damaged store reads as empty
// with one warning line. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace Platform {

class Preferences {
public:
    static constexpr const char* FileName = "preferences.json";

    // Loads the store of the folder; a missing store is empty.
    explicit Preferences(const std::filesystem::path& folder);

    bool HasKey(const std::string& key) const;
    // 0 (or the given default) for a key that is not stored.
    std::int32_t GetInt(const std::string& key, std::int32_t defaultValue = 0) const;
    // Keeps the value and writes the store; a failed write is logged as a warning and the value
    // still holds for this process.
    void SetInt(const std::string& key, std::int32_t value);

    const std::filesystem::path& StorePath() const { return path_; }

    // The preferences in force; throws std::logic_error when none were installed.
    static Preferences& Current();
    static Preferences* CurrentOrNull();
    // The slot that ScopedCurrent<Preferences> installs into (core/Services.h).
    static std::atomic<Preferences*>& CurrentSlot();

private:
    void Load();
    void Save() const;

    std::filesystem::path path_;
    std::map<std::string, std::int32_t> values_;
};

}  // namespace Platform
