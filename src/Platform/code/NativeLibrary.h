// NativeLibrary: native libraries opened by their bare name ("xlua" is libxlua.so) and entries
// bound lazily by exact symbol name. Depends on glibc's dynamic loader (dlopen, dlsym).
//
// A library is searched in the folders set with SetSearchFolders, in order, and then through the
// system's own search (LD_LIBRARY_PATH, the run path, the loader cache). A library that is not
// found, or an entry it lacks, fails that call with NativeLibraryError and leaves nothing stored,
// so the next call searches again. Found libraries stay loaded for the life of the process.
//
// A NativeEntry is one bound address. The first call binds it under a lock; every later call is
// one atomic load, so a bound entry costs an indirect call and nothing more.
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace Platform {

class NativeLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NativeLibrary {
public:
    NativeLibrary() = delete;

    // Folders searched before the system's search; none by default. Process-wide.
    static void SetSearchFolders(std::vector<std::string> folders);
    static std::vector<std::string> SearchFolders();

    // The address of entry in the library; throws NativeLibraryError naming both when the library
    // cannot be loaded or has no such entry. Thread-safe.
    static void* Lookup(const char* library, const char* entry);
};

class NativeEntry {
public:
    constexpr NativeEntry(const char* library, const char* name) : library_(library), name_(name) {}
    ~NativeEntry() = default;
    NativeEntry(const NativeEntry&) = delete;
    NativeEntry& operator=(const NativeEntry&) = delete;
    NativeEntry(NativeEntry&&) = delete;
    NativeEntry& operator=(NativeEntry&&) = delete;

    // The bound address; binds it on first use. Throws NativeLibraryError while it cannot be bound.
    void* Address() {
        void* address = address_.load(std::memory_order_acquire);
        return address != nullptr ? address : Bind();
    }
    // The bound address, or nullptr while unbound.
    void* BoundAddress() const { return address_.load(std::memory_order_acquire); }
    bool IsBound() const { return BoundAddress() != nullptr; }
    const char* Name() const { return name_; }

private:
    friend struct NativeBindings;
    void* Bind();

    const char* library_;
    const char* name_;
    std::atomic<void*> address_{nullptr};
    NativeEntry* nextBound_ = nullptr;  // the process-wide list of bound entries, for the reset
};

}  // namespace Platform
