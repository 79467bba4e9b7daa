#include "Platform/core/ProcessState.h"

#include <mutex>

namespace Platform {
namespace {

struct Entry {
    const char* name;
    ProcessState::ResetFunction reset;
};

// Function-local so registrars in other translation units may run in any static-init order.
std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
}

std::mutex& EntriesMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

ProcessState::Registrar::Registrar(const char* name, ResetFunction reset) {
    const std::lock_guard lock(EntriesMutex());
    Entries().push_back({name, reset});
}

void ProcessState::ResetAll() {
    std::vector<Entry> entries;
    {
        const std::lock_guard lock(EntriesMutex());
        entries = Entries();
    }
    for (const auto& e : entries) e.reset();
}

std::vector<std::string> ProcessState::Names() {
    const std::lock_guard lock(EntriesMutex());
    std::vector<std::string> names;
    names.reserve(Entries().size());
    for (const auto& e : Entries()) names.emplace_back(e.name);
    return names;
}

}  // namespace Platform
