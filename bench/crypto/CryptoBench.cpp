// Figures for the archive cipher and the module loader, each next to its yardstick in the same run:
// AESManager::Decrypt of 1, 16 and 64 MiB against `openssl speed` and `openssl enc -d`, the peak
// memory of deciphering a 64 MiB archive, and loading a module from memory against dlopen of the
// same file on disk. Run it through bench/crypto/run.
#include <dlfcn.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "Base/AES.h"
#include "Platform/code/ModuleLoader.h"
#include "Platform/crypto/Crypto.h"
#include "Platform/storage/FileSystem.h"

// --- allocation accounting: live and peak bytes of everything allocated with new ---------------

namespace {
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* Track(void* p) {
    if (!p) return nullptr;
    const std::size_t now = g_live += malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void Untrack(void* p) {
    if (p) g_live -= malloc_usable_size(p);
    std::free(p);
}
void* Allocate(std::size_t n) {
    if (void* p = Track(std::malloc(n ? n : 1))) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) {
    return Allocate(n);
}
void* operator new[](std::size_t n) {
    return Allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return Track(std::malloc(n ? n : 1));
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return Track(std::malloc(n ? n : 1));
}
void operator delete(void* p) noexcept {
    Untrack(p);
}
void operator delete[](void* p) noexcept {
    Untrack(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Untrack(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Untrack(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Untrack(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Untrack(p);
}

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kMiB = 1 << 20;

const Bytes kKeyAndIv = [] {
    Bytes b(32);
    for (int i = 0; i < 32; ++i) b[i] = static_cast<std::uint8_t>(0x30 + i);
    return b;
}();

std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

Bytes RandomBytes(std::size_t n, unsigned seed) {
    Bytes b(n);
    std::mt19937_64 rng(seed);
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const std::uint64_t v = rng();
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&v), 8, b.data() + i);
    }
    return b;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string Run(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Bytes per second from `openssl speed -mr`: its "+F:<n>:AES-128-CBC:<bytes/s>" line.
double OpensslSpeed() {
    const std::string out =
        Run("openssl speed -mr -evp aes-128-cbc -decrypt -bytes 16384 -seconds 3 2>/dev/null");
    const std::size_t at = out.find("+F:");
    if (at == std::string::npos) return 0;
    const std::size_t line = out.find('\n', at);
    const std::string record = out.substr(at, line - at);
    return std::atof(record.substr(record.rfind(':') + 1).c_str());
}

// Wall time of one `openssl enc -d` over the file, process start included.
double OpensslEncSeconds(const std::filesystem::path& file) {
    const std::string key = Hex(kKeyAndIv.data(), 16);
    const std::string iv = Hex(kKeyAndIv.data() + 16, 16);
    const std::string in = file.string();
    std::vector<const char*> argv = {"openssl",   "enc",       "-d",       "-aes-128-cbc", "-K",
                                     key.c_str(), "-iv",       iv.c_str(), "-in",          in.c_str(),
                                     "-out",      "/dev/null", nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "openssl", nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) !=
        0) {
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = Seconds(Clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : 0;
}

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    }
    return 0;
}

struct DecryptFigure {
    std::size_t mib;
    double median;  // bytes per second
    double best;
};

// What a fresh result buffer costs before any byte is deciphered: the kernel's page faults and
// zeroing plus the vector's own zero fill, with the same huge-page advice Decrypt gives.
double FreshBufferSeconds(std::size_t size) {
    std::vector<double> seconds;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        Bytes out;
        out.reserve(size);
        constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
        const auto begin = (reinterpret_cast<std::uintptr_t>(out.data()) + kHuge - 1) & ~(kHuge - 1);
        const auto end = (reinterpret_cast<std::uintptr_t>(out.data()) + size) & ~(kHuge - 1);
        // The aligned part of the buffer, as an address again for madvise.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        out.resize(size);
        seconds.push_back(Seconds(Clock::now() - start));
    }
    return Median(seconds);
}

DecryptFigure TimeDecrypt(std::size_t mib, const Bytes& cipher) {
    std::vector<double> seconds;
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (seconds.size() < 5 || (Clock::now() < until && seconds.size() < 2000)) {
        const auto start = Clock::now();
        const Bytes plain = AESManager::Decrypt(cipher);
        seconds.push_back(Seconds(Clock::now() - start));
        if (plain.size() != mib * kMiB) std::abort();
    }
    const auto size = static_cast<double>(cipher.size());
    return {mib, size / Median(seconds), size / *std::min_element(seconds.begin(), seconds.end())};
}

void ModuleFigures() {
    const Bytes module = Platform::FileSystem::Exists(TK_BENCH_MODULE)
                             ? Platform::FileSystem::ReadAllBytes(TK_BENCH_MODULE)
                             : Bytes{};
    if (module.empty()) {
        std::printf("module: cannot read %s\n", TK_BENCH_MODULE);
        return;
    }
    // Every load needs new bytes (identical bytes are loaded once); a trailer past the ELF data
    // makes each copy distinct without changing what is mapped.
    constexpr int kCopies = 200;
    auto variant = [&](int i, unsigned salt) {
        Bytes b = module;
        const std::string tail = "copy " + std::to_string(salt) + "/" + std::to_string(i);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    const auto dir =
        std::filesystem::temp_directory_path() / ("tk-bench-modules-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::filesystem::path> paths;
    std::vector<Bytes> copies;
    for (int i = 0; i < kCopies; ++i) {
        copies.push_back(variant(i, 1));
        paths.push_back(dir / ("module" + std::to_string(i) + ".so"));
        const Bytes onDisk = variant(i, 2);
        std::ofstream(paths.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(onDisk.data()), static_cast<std::streamsize>(onDisk.size()));
    }
    std::vector<double> memory;
    std::vector<double> disk;
    for (int i = 0; i < kCopies; ++i) {
        auto start = Clock::now();
        Platform::ModuleLoader::Load(copies[i], "bench-module");
        memory.push_back(Seconds(Clock::now() - start));
        start = Clock::now();
        if (!dlopen(paths[i].c_str(), RTLD_NOW | RTLD_LOCAL)) std::printf("dlopen: %s\n", dlerror());
        disk.push_back(Seconds(Clock::now() - start));
    }
    std::filesystem::remove_all(dir);
    std::printf(
        "module load (%zu KiB, median of %d): from memory %.0f us, dlopen of the file on disk %.0f us\n",
        module.size() / 1024, kCopies, Median(memory) * 1e6, Median(disk) * 1e6);
}

}  // namespace

int main() {
    AESManager::Set(kKeyAndIv);

    std::printf("openssl speed -evp aes-128-cbc -decrypt -bytes 16384 ... ");
    std::fflush(stdout);
    const double speed = OpensslSpeed();
    std::printf("%.0f MB/s\n", speed / 1e6);

    bool ok = speed > 0;
    const auto dir = std::filesystem::temp_directory_path();
    for (std::size_t mib : {1, 16, 64}) {
        const Bytes cipher = AESManager::Encrypt(RandomBytes(mib * kMiB, static_cast<unsigned>(mib)));
        const DecryptFigure f = TimeDecrypt(mib, cipher);
        const double share = speed > 0 ? f.median / speed : 0;
        std::printf("AESManager::Decrypt %2zu MiB: median %5.0f MB/s (best %5.0f) = %3.0f%% of openssl speed",
                    mib, f.median / 1e6, f.best / 1e6, share * 100);
        if (mib >= 16) {
            std::printf("  [target >= 80%%: %s]", share >= 0.8 ? "met" : "MISSED");
            ok = ok && share >= 0.8;
        }
        std::printf("\n");

        const auto path = dir / ("tk-bench-" + std::to_string(getpid()) + ".bin");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(cipher.data()), static_cast<std::streamsize>(cipher.size()));
        std::vector<double> enc;
        enc.reserve(5);
        for (int i = 0; i < 5; ++i) enc.push_back(OpensslEncSeconds(path));
        std::filesystem::remove(path);
        const double encSeconds = Median(enc);
        if (encSeconds > 0) {
            std::printf(
                "  openssl enc -d same bytes: %.1f ms = %.0f MB/s (process start included); "
                "Decrypt %.1f ms, of which a fresh result buffer %.1f ms\n",
                encSeconds * 1e3, static_cast<double>(cipher.size()) / encSeconds / 1e6,
                static_cast<double>(cipher.size()) / f.median * 1e3, FreshBufferSeconds(cipher.size()) * 1e3);
        }
    }

    {
        const Bytes cipher = AESManager::Encrypt(RandomBytes(64 * kMiB, 7));
        const auto size = static_cast<double>(cipher.size());
        // Both counts start with the archive alone in memory (it is touched, its pages resident).
        std::ofstream("/proc/self/clear_refs") << "5";
        const long rssBefore = StatusKiB("VmRSS:");
        const std::size_t liveBefore = g_live.load();
        g_peak = liveBefore;
        const Bytes plain = AESManager::Decrypt(cipher);
        const double allocPeak = static_cast<double>(g_peak.load() - liveBefore) + size;
        const double rssPeak = static_cast<double>(StatusKiB("VmHWM:") - rssBefore) * 1024 + size;
        const double ratio = std::max(allocPeak, rssPeak) / size;
        std::printf(
            "peak memory deciphering 64 MiB: %.3fx the archive by allocations, %.3fx by RSS  "
            "[target <= 2.1x: %s]\n",
            allocPeak / size, rssPeak / size, ratio <= 2.1 ? "met" : "MISSED");
        ok = ok && ratio <= 2.1 && plain.size() == 64 * kMiB;
    }

    ModuleFigures();
    return ok ? 0 : 1;
}
