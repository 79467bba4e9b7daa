// Code modules from memory: memfd_create + file seals + dlopen("/proc/self/fd/N"). See ModuleLoader.h.
#include "Platform/code/ModuleLoader.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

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

Fd MakeMemfd(std::string_view name) {
    const std::string label = name.empty() ? std::string("tkmodule") : std::string(name);
    Fd fd(memfd_create(label.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd.Get() < 0) ThrowSystem(name, "memfd_create");
    return fd;
}

void WriteAll(const Fd& fd, std::span<const std::uint8_t> bytes, std::string_view name) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ThrowSystem(name, "write to memfd");
        done += static_cast<std::size_t>(n);
    }
}

// After the seals nobody, not even another process that opens the memfd through /proc, can
// change what the loader maps.
void Seal(const Fd& fd, std::string_view name) {
    if (fcntl(fd.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ThrowSystem(name, "seal memfd");
    }
}

// A cheap 64-bit hash of a byte stream, fed in pieces of any length: four independent
// multiply-rotate lanes over 32-byte blocks run at memory speed, a final mix spreads every bit.
class StreamHash {
public:
    void Update(std::span<const std::uint8_t> bytes) {
        if (bytes.empty()) return;  // an empty span may carry no address for memcpy
        const std::uint8_t* p = bytes.data();
        std::size_t n = bytes.size();
        length_ += n;
        if (carried_ > 0) {
            const std::size_t take = std::min(kBlock - carried_, n);
            std::memcpy(carry_ + carried_, p, take);
            carried_ += take;
            p += take;
            n -= take;
            if (carried_ < kBlock) return;
            Block(carry_);
            carried_ = 0;
        }
        for (; n >= kBlock; p += kBlock, n -= kBlock) Block(p);
        std::memcpy(carry_, p, n);
        carried_ = n;
    }

    std::uint64_t Length() const { return length_; }

    std::uint64_t Final() const {
        StreamHash last = *this;
        std::memset(last.carry_ + carried_, 0, kBlock - carried_);
        last.Block(last.carry_);
        std::uint64_t h = Mix(length_);
        for (std::uint64_t lane : last.lanes_) h = Mix(h ^ lane);
        return h;
    }

private:
    static constexpr std::size_t kBlock = 32;
    static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
    static constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;

    static std::uint64_t Mix(std::uint64_t x) {
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
        return x ^ (x >> 31);
    }
    void Block(const std::uint8_t* p) {
        for (std::size_t i = 0; i < 4; ++i) {
            std::uint64_t word = 0;
            std::memcpy(&word, p + i * 8, 8);
            lanes_[i] = std::rotl(lanes_[i] + word * kPrime2, 31) * kPrime1;
        }
    }

    std::uint64_t lanes_[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    std::uint8_t carry_[kBlock] = {};
    std::size_t carried_ = 0;
    std::uint64_t length_ = 0;
};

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

// The dynamic loader maps segments by their headers without checking them against the file's
// length; touching a page past the end of a cut-off image raises SIGBUS. So an image that looks
// like an ELF object of ours must hold every segment it declares. Anything else is left to dlopen,
// whose own message then says what is wrong. `readAt` reads from the image: its bytes in memory, or
// its memory file.
using ImageReader = std::function<bool(std::uint64_t offset, void* into, std::size_t length)>;

void CheckSegmentsInside(const ImageReader& readAt, std::uint64_t size, std::string_view name) {
    ElfW(Ehdr) header;
    if (size < sizeof header || !readAt(0, &header, sizeof header)) return;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return;
    auto fail = [&](const std::string& what) {
        Throw(ModuleLoadError::Kind::BadImage, "cannot load module " + std::string(name) + ": image of " +
                                                   std::to_string(size) + " bytes is cut short: " + what);
    };
    auto inside = [&](std::uint64_t offset, std::uint64_t length) {
        return offset <= size && length <= size - offset;
    };
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (header.e_phentsize != sizeof(ElfW(Phdr)) ||
        !inside(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr))) ||
        !readAt(header.e_phoff, segments.data(), segments.size() * sizeof(ElfW(Phdr)))) {
        fail("program headers lie outside it");
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].p_filesz != 0 && !inside(segments[i].p_offset, segments[i].p_filesz)) {
            fail("segment " + std::to_string(i) + " ends at byte " +
                 std::to_string(segments[i].p_offset + segments[i].p_filesz));
        }
    }
}

link_map* LinkMapOf(void* handle) {
    link_map* map = nullptr;
    return dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 ? map : nullptr;
}

// Length and hash of a module's bytes. A second full pass of a digest over a large module cost
// as much as its whole load; the stream hash runs at memory speed while the bytes are written.
using ModuleKey = std::pair<std::size_t, std::uint64_t>;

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

void ModuleLoader::CheckImage(std::span<const std::uint8_t> bytes, std::string_view name) {
    CheckSegmentsInside(
        [bytes](std::uint64_t offset, void* into, std::size_t length) {
            if (offset > bytes.size() || length > bytes.size() - offset) return false;
            std::memcpy(into, bytes.data() + offset, length);
            return true;
        },
        bytes.size(), name);
}

struct ModuleImage::State {
    Fd fd;
    StreamHash hash;
    std::string name;
};

ModuleImage::ModuleImage(std::string_view name) : state_(std::make_unique<State>()) {
    state_->fd = MakeMemfd(name);
    state_->name = std::string(name);
}
ModuleImage::~ModuleImage() = default;
ModuleImage::ModuleImage(ModuleImage&&) noexcept = default;
ModuleImage& ModuleImage::operator=(ModuleImage&&) noexcept = default;

void ModuleImage::Append(std::span<const std::uint8_t> bytes) {
    WriteAll(state_->fd, bytes, state_->name);
    state_->hash.Update(bytes);
}

std::size_t ModuleImage::Size() const {
    return state_->hash.Length();
}

const LoadedModule* ModuleLoader::Known(std::size_t size, std::uint64_t hash) {
    auto& registry = Registry();
    auto found = registry.find({size, hash});
    if (found == registry.end()) return nullptr;
    if (!found->second->initError_.empty())
        Throw(ModuleLoadError::Kind::InitFailed, found->second->initError_);
    return found->second.get();
}

const LoadedModule& ModuleLoader::Load(std::span<const std::uint8_t> bytes, std::string_view name) {
    StreamHash hash;
    hash.Update(bytes);
    if (const LoadedModule* module = Known(bytes.size(), hash.Final())) return *module;
    ModuleImage image(name);
    image.Append(bytes);
    return Load(std::move(image), name);
}

const LoadedModule& ModuleLoader::Load(ModuleImage image, std::string_view name) {
    const ModuleKey key{image.Size(), image.state_->hash.Final()};
    if (const LoadedModule* module = Known(key.first, key.second)) return *module;

    Fd fd = std::move(image.state_->fd);
    CheckSegmentsInside(
        [&fd](std::uint64_t offset, void* into, std::size_t length) {
            return pread(fd.Get(), into, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
        },
        key.first, name);
    Seal(fd, name);
    fd = WithUnusedPath(std::move(fd), name);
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
    LoadedModule& entry = *Registry().emplace(key, std::move(module)).first->second;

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
