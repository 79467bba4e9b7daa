// Code modules from memory: memfd_create + file seals + dlopen("/proc/self/fd/N"). See ModuleLoader.h.
#include "Platform/code/ModuleLoader.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "Platform/core/ErrorText.h"

namespace Platform {

namespace {

std::string CaptureStackTrace() {
    void* frames[64];
    const int count = backtrace(frames, 64);
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    std::string text;
    // Frame 0 is this function.
    for (int i = 1; i < count; ++i) {
        if (!text.empty()) text += '\n';
        text += symbols ? symbols.get()[i] : "?";
    }
    return text;
}

[[noreturn]] void Throw(ModuleLoadError::Kind kind, std::string message) {
    throw ModuleLoadError(kind, std::move(message), CaptureStackTrace());
}

[[noreturn]] void ThrowSystem(std::string_view name, std::string_view what) {
    const int error = errno;  // before any allocation below can change it
    Throw(ModuleLoadError::Kind::SystemError, "cannot load module " + std::string(name) + ": " +
                                                  std::string(what) + ": " +
                                                  std::generic_category().message(error));
}

// Closes what it holds; the loader keeps no descriptor once the module is mapped.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int Get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// A sealed memfd holding the bytes: after the seals nobody, not even another process that
// opens it through /proc, can change what the loader maps.
Fd WriteSealedMemfd(std::span<const std::uint8_t> bytes, std::string_view name) {
    const std::string label = name.empty() ? std::string("tkmodule") : std::string(name);
    Fd fd(memfd_create(label.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd.Get() < 0) ThrowSystem(name, "memfd_create");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ThrowSystem(name, "write to memfd");
        done += static_cast<std::size_t>(n);
    }
    if (fcntl(fd.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ThrowSystem(name, "seal memfd");
    }
    return fd;
}

// The dynamic loader knows an object by the path it was opened with, and "/proc/self/fd/N" of an
// earlier module (its descriptor long closed) would hand back that module for new bytes. So each
// module gets a descriptor number no earlier one had, and a probe makes sure no other object of
// the process carries its path either.
Fd WithUnusedPath(Fd fd, std::string_view name) {
    static int nextUnused = 0;
    for (;;) {
        if (fd.Get() < nextUnused) {
            Fd moved(fcntl(fd.Get(), F_DUPFD_CLOEXEC, nextUnused));
            if (moved.Get() < 0) ThrowSystem(name, "move memfd descriptor");
            fd = std::move(moved);
        }
        nextUnused = fd.Get() + 1;
        void* loaded = dlopen(FdPath(fd.Get()).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!loaded) return fd;
        dlclose(loaded);
    }
}

link_map* LinkMapOf(void* handle) {
    link_map* map = nullptr;
    return dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 ? map : nullptr;
}

// Length and hash of a module's bytes. A second full pass of a digest over a large module cost
// as much as its whole load; the library's string hash runs at memory speed.
using ModuleKey = std::pair<std::size_t, std::size_t>;

ModuleKey KeyOf(std::span<const std::uint8_t> bytes) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {bytes.size(), std::hash<std::string_view>{}(view)};
}

// Modules live as long as the process.
std::map<ModuleKey, std::unique_ptr<LoadedModule>>& Registry() {
    static auto* registry = new std::map<ModuleKey, std::unique_ptr<LoadedModule>>();
    return *registry;
}

}  // namespace

ModuleLoadError::ModuleLoadError(Kind kind, std::string message, std::string stackTrace)
    : std::runtime_error(message),
      kind_(kind),
      message_(std::move(message)),
      stackTrace_(std::move(stackTrace)) {}

const char* ModuleLoadError::KindName() const {
    switch (kind_) {
        case Kind::SystemError:
            return "SystemError";
        case Kind::BadImage:
            return "BadImageError";
        case Kind::InitFailed:
            return "InitError";
    }
    return "ModuleLoadError";
}

std::string ModuleLoadError::FullText() const {
    return std::string(KindName()) + ": " + message_ + "\n" + stackTrace_;
}

void* LoadedModule::Symbol(const char* name) const {
    void* symbol = dlsym(handle_, name);
    if (!symbol) return nullptr;
    // dlsym also searches the module's needed libraries; only the module's own symbol counts.
    Dl_info info{};
    link_map* owner = nullptr;
    if (dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0) return nullptr;
    return owner != nullptr && owner == LinkMapOf(handle_) ? symbol : nullptr;
}

// The dynamic loader maps segments by their headers without checking them against the file's
// length; touching a page past the end of a cut-off image raises SIGBUS. So an image that looks
// like an ELF object of ours must hold every segment it declares. Anything else is left to dlopen,
// whose own message then says what is wrong.
void ModuleLoader::CheckImage(std::span<const std::uint8_t> bytes, std::string_view name) {
    ElfW(Ehdr) header;
    if (bytes.size() < sizeof header) return;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return;
    auto fail = [&](const std::string& what) {
        Throw(ModuleLoadError::Kind::BadImage, "cannot load module " + std::string(name) + ": image of " +
                                                   std::to_string(bytes.size()) +
                                                   " bytes is cut short: " + what);
    };
    auto inside = [&](std::uint64_t offset, std::uint64_t length) {
        return offset <= bytes.size() && length <= bytes.size() - offset;
    };
    if (header.e_phentsize != sizeof(ElfW(Phdr)) ||
        !inside(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)))) {
        fail("program headers lie outside it");
    }
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_filesz != 0 && !inside(segment.p_offset, segment.p_filesz)) {
            fail("segment " + std::to_string(i) + " ends at byte " +
                 std::to_string(segment.p_offset + segment.p_filesz));
        }
    }
}

const LoadedModule& ModuleLoader::Load(std::span<const std::uint8_t> bytes, std::string_view name) {
    auto& registry = Registry();
    ModuleKey key = KeyOf(bytes);
    if (auto found = registry.find(key); found != registry.end()) {
        const LoadedModule& module = *found->second;
        if (!module.initError_.empty()) Throw(ModuleLoadError::Kind::InitFailed, module.initError_);
        return module;
    }

    CheckImage(bytes, name);
    Fd fd = WithUnusedPath(WriteSealedMemfd(bytes, name), name);
    dlerror();
    void* handle = dlopen(FdPath(fd.Get()).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        Throw(ModuleLoadError::Kind::BadImage, "cannot load module " + std::string(name) + ": " +
                                                   (reason ? reason : "unknown dlopen failure"));
    }
    fd.Reset();

    auto module = std::make_unique<LoadedModule>();
    module->handle_ = handle;
    module->name_ = std::string(name);
    LoadedModule& entry = *registry.emplace(key, std::move(module)).first->second;

    // Registered before init runs, so an init that loads the same bytes gets this module back.
    if (auto* init = reinterpret_cast<void (*)()>(entry.Symbol("TkModuleInit"))) {
        try {
            init();
        } catch (...) {
            entry.initError_ =
                "init of module " + entry.name_ + " failed: " + ErrorText(std::current_exception());
        }
        if (!entry.initError_.empty()) Throw(ModuleLoadError::Kind::InitFailed, entry.initError_);
    }
    return entry;
}

std::size_t ModuleLoader::LoadedCount() {
    return Registry().size();
}

}  // namespace Platform
