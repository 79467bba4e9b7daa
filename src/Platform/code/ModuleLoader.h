// ModuleLoader: loads code modules (ELF shared objects) from bytes in memory. The bytes go into a
// sealed memfd that is dlopen'ed through /proc/self/fd and then closed, so they never sit on disk
// under a name another process could swap. Depends on Linux (memfd_create, file seals), glibc's
// dynamic loader and backtrace(). Limits: modules stay loaded for the life of the process (there
// is no unload); main thread only. The module format is described in docs/formats.md.
//
// A module may export `extern "C" void TkModuleInit()`: the loader calls it once, right after the
// module is mapped (modules register their component types there). A module is identified by its
// length and a fast 64-bit hash of its bytes (no cryptographic digest: the bytes were checked when
// they were downloaded): loading identical bytes again returns the module already loaded and does
// not call its init again. Modules are opened RTLD_NOW | RTLD_LOCAL; a module that uses another
// module's symbols names it as a needed library (its SONAME) and must be loaded after it.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Platform {

class ModuleLoadError : public std::runtime_error {
public:
    enum class Kind {
        SystemError,  // the memfd could not be made or written
        BadImage,     // the dynamic loader refused the bytes (dlerror's text is the message)
        InitFailed,   // TkModuleInit threw
    };

    ModuleLoadError(Kind kind, std::string message, std::string stackTrace);

    Kind ErrorKind() const { return kind_; }
    // "SystemError", "BadImageError" or "InitError".
    const char* KindName() const;
    const std::string& Message() const { return message_; }
    // Where the load was asked for, one frame a line.
    const std::string& StackTrace() const { return stackTrace_; }
    // KindName + ": " + Message + "\n" + StackTrace, the form the launcher logs.
    std::string FullText() const;

private:
    Kind kind_;
    std::string message_;
    std::string stackTrace_;
};

class LoadedModule {
public:
    // The module's own exported symbol; nullptr when it has none (a symbol that only one of its
    // needed libraries exports does not count).
    void* Symbol(const char* name) const;
    const std::string& Name() const { return name_; }

private:
    friend class ModuleLoader;
    void* handle_ = nullptr;
    std::string name_;
    std::string initError_;  // set when TkModuleInit threw; later loads of the bytes fail alike
};

class ModuleLoader {
public:
    // Loads the module held in `bytes` and runs its init. `name` labels the memfd (seen in
    // /proc/self/maps and stack traces) and the error messages. Throws ModuleLoadError.
    static const LoadedModule& Load(std::span<const std::uint8_t> bytes, std::string_view name);
    // The check Load makes before the dynamic loader sees the bytes: an image that looks like a
    // 64-bit ELF object must hold its program headers and every segment they declare. Throws
    // ModuleLoadError (BadImage) naming `name`; anything else is left to the dynamic loader.
    static void CheckImage(std::span<const std::uint8_t> bytes, std::string_view name);
    // How many distinct modules have been loaded in this process.
    static std::size_t LoadedCount();
};

}  // namespace Platform
