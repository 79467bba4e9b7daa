#include "Platform/code/NativeLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "Platform/core/ProcessState.h"

namespace Platform {

struct NativeBindings {
    std::mutex mutex;
    std::vector<std::string> folders;
    std::map<std::string, void*, std::less<>> handles;
    NativeEntry* bound = nullptr;

    static NativeBindings& Get() {
        static NativeBindings bindings;
        return bindings;
    }

    static void Reset() {
        auto& b = Get();
        std::lock_guard lock(b.mutex);
        for (NativeEntry* e = b.bound; e != nullptr;) {
            NativeEntry* next = std::exchange(e->nextBound_, nullptr);
            e->address_.store(nullptr, std::memory_order_release);
            e = next;
        }
        b.bound = nullptr;
        // Loaded libraries stay mapped (addresses handed out may still be called); only the
        // cache goes, so the next lookup searches the folders again.
        b.handles.clear();
        b.folders.clear();
    }

    // Holds the mutex.
    void* Open(const char* library, const char* entry) {
        if (auto it = handles.find(library); it != handles.end()) return it->second;
        const std::string file = "lib" + std::string(library) + ".so";
        std::string error;
        for (const auto& folder : folders) {
            const std::string path = (std::filesystem::path(folder) / file).string();
            if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return Keep(library, handle);
            // A file that is there but does not load says more than the system search's miss.
            if (error.empty() && std::filesystem::exists(path)) error = dlerror();
        }
        if (void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return Keep(library, handle);
        if (error.empty()) error = dlerror();
        throw NativeLibraryError("native library \"" + std::string(library) +
                                 "\" cannot be loaded for entry \"" + entry + "\": " + error);
    }

    void* Keep(const char* library, void* handle) {
        handles.emplace(library, handle);
        return handle;
    }

    void* Lookup(const char* library, const char* entry) {
        void* handle = Open(library, entry);
        dlerror();
        void* address = dlsym(handle, entry);
        if (address == nullptr) {
            throw NativeLibraryError("native library \"" + std::string(library) + "\" has no entry \"" +
                                     entry + "\"");
        }
        return address;
    }
};

namespace {
const ProcessState::Registrar kReset{"native library bindings", &NativeBindings::Reset};
}  // namespace

void NativeLibrary::SetSearchFolders(std::vector<std::string> folders) {
    auto& b = NativeBindings::Get();
    std::lock_guard lock(b.mutex);
    b.folders = std::move(folders);
}

std::vector<std::string> NativeLibrary::SearchFolders() {
    auto& b = NativeBindings::Get();
    std::lock_guard lock(b.mutex);
    return b.folders;
}

void* NativeLibrary::Lookup(const char* library, const char* entry) {
    auto& b = NativeBindings::Get();
    std::lock_guard lock(b.mutex);
    return b.Lookup(library, entry);
}

void* NativeEntry::Bind() {
    auto& b = NativeBindings::Get();
    std::lock_guard lock(b.mutex);
    // Another thread may have bound it while this one waited.
    if (void* address = address_.load(std::memory_order_acquire)) return address;
    void* address = b.Lookup(library_, name_);
    nextBound_ = std::exchange(b.bound, this);
    address_.store(address, std::memory_order_release);
    return address;
}

}  // namespace Platform
