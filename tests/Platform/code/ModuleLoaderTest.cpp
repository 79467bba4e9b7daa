#include "Platform/code/ModuleLoader.h"

#include <gtest/gtest.h>

#include <link.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/core/Log.h"
#include "Platform/storage/FileSystem.h"

using namespace Platform;

namespace {

std::vector<std::uint8_t> ModuleBytes(char variant) {
    const std::string path = std::string(TK_TEST_MODULE_DIR) + "/libtk_test_module_" + variant + ".so";
    EXPECT_TRUE(FileSystem::Exists(path)) << path;
    return FileSystem::ReadAllBytes(path);
}

int CallInt(const LoadedModule& module, const char* symbol) {
    auto* function = reinterpret_cast<int (*)()>(module.Symbol(symbol));
    EXPECT_NE(function, nullptr) << symbol;
    return function ? function() : -1;
}

// Descriptors of this process that point at a memfd of the given label.
int OpenMemfds(const std::string& label) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.find("memfd:" + label) != std::string::npos) ++count;
    }
    return count;
}

bool Mapped(const std::string& text) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TEST(ModuleLoaderTest, LoadsFromMemoryAndRunsInitOnce) {
    LogCapture log;
    const auto bytes = ModuleBytes('a');
    const std::size_t before = ModuleLoader::LoadedCount();

    const LoadedModule& module = ModuleLoader::Load(bytes, "module-a.so");
    // The init logged through the runtime library the test itself uses: one shared runtime.
    EXPECT_EQ(log.Count("test module 1 init"), 1);
    EXPECT_EQ(CallInt(module, "TkTestModuleTag"), 1);
    EXPECT_EQ(CallInt(module, "TkTestModuleInitCount"), 1);
    EXPECT_EQ(ModuleLoader::LoadedCount(), before + 1);
    EXPECT_EQ(module.Name(), "module-a.so");
    // Mapped from the memfd, whose descriptor is closed again.
    EXPECT_TRUE(Mapped("/memfd:module-a.so"));
    EXPECT_EQ(OpenMemfds("module-a.so"), 0);

    // The same bytes again: the module already loaded, its init not run again.
    const LoadedModule& again = ModuleLoader::Load(bytes, "another-name.so");
    EXPECT_EQ(&again, &module);
    EXPECT_EQ(CallInt(again, "TkTestModuleInitCount"), 1);
    EXPECT_EQ(log.Count("test module 1 init"), 1);
    EXPECT_EQ(ModuleLoader::LoadedCount(), before + 1);
}

TEST(ModuleLoaderTest, EachModuleGetsItsOwnCodeWhenDescriptorNumbersComeBack) {
    // Module c's descriptor is closed after loading, so b's memfd gets the same number; b must
    // still be b and not c returned under its old /proc/self/fd path.
    const LoadedModule& c = ModuleLoader::Load(ModuleBytes('c'), "module-c.so");
    const LoadedModule& b = ModuleLoader::Load(ModuleBytes('b'), "module-b.so");
    EXPECT_NE(&b, &c);
    EXPECT_EQ(CallInt(c, "TkTestModuleTag"), 3);
    EXPECT_EQ(CallInt(b, "TkTestModuleTag"), 2);
    EXPECT_EQ(CallInt(b, "TkTestModuleInitCount"), 1);
    // c has no init entry, and none is borrowed from what it links.
    EXPECT_EQ(c.Symbol("TkModuleInit"), nullptr);
    EXPECT_EQ(CallInt(c, "TkTestModuleInitCount"), 0);
    EXPECT_EQ(c.Symbol("NoSuchSymbol"), nullptr);
}

TEST(ModuleLoaderTest, BytesThatAreNoModuleFailWithTheLoadersReason) {
    const auto module = ModuleBytes('a');
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        {std::vector<std::uint8_t>(4096, 0x41), "invalid ELF header"},
        {{}, "file too short"},
        {std::vector<std::uint8_t>(module.begin(), module.begin() + 80), "program headers lie outside it"},
        // Cut inside its segments: mapping it would raise SIGBUS on the first touch of a lost page.
        {std::vector<std::uint8_t>(module.begin(), module.begin() + 1000), "cut short: segment"},
        {std::vector<std::uint8_t>(module.begin(), module.begin() + 5000), "cut short: segment"},
    };
    const std::size_t before = ModuleLoader::LoadedCount();
    for (const auto& [bytes, reason] : cases) {
        try {
            ModuleLoader::Load(bytes, "module-cut.so");
            ADD_FAILURE() << bytes.size() << " bytes loaded";
        } catch (const ModuleLoadError& e) {
            EXPECT_EQ(e.ErrorKind(), ModuleLoadError::Kind::BadImage);
            EXPECT_NE(e.Message().find(reason), std::string::npos) << e.Message();
            const std::string text = e.FullText();
            EXPECT_EQ(text.rfind("BadImageError: " + e.Message() + "\n", 0), 0u) << text;
            EXPECT_FALSE(e.StackTrace().empty());
            EXPECT_STREQ(e.what(), e.Message().c_str());
        }
    }
    EXPECT_EQ(ModuleLoader::LoadedCount(), before);
    EXPECT_EQ(OpenMemfds("module-cut.so"), 0);
}

// Headers forged in a whole module: offsets and counts that point past its end, or wrap around,
// are refused before the dynamic loader maps anything.
TEST(ModuleLoaderTest, ImageCheckRefusesHeadersThatPointOutside) {
    const auto module = ModuleBytes('a');
    ElfW(Ehdr) header;
    std::memcpy(&header, module.data(), sizeof header);
    ASSERT_GT(header.e_phnum, 0);
    auto forged = [&](auto&& edit) {
        std::vector<std::uint8_t> bytes = module;
        ElfW(Ehdr) h;
        std::memcpy(&h, bytes.data(), sizeof h);
        ElfW(Phdr) first;
        std::memcpy(&first, bytes.data() + h.e_phoff, sizeof first);
        edit(h, first);
        std::memcpy(bytes.data() + header.e_phoff, &first, sizeof first);
        std::memcpy(bytes.data(), &h, sizeof h);
        return bytes;
    };
    const std::uint64_t size = module.size();
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* refused;  // nullptr: passes the check
    } cases[] = {
        {"the module as built", module, nullptr},
        {"no ELF object", std::vector<std::uint8_t>(4096, 0), nullptr},
        {"program headers past the end", forged([&](auto& h, auto&) { h.e_phoff = size; }),
         "program headers lie outside it"},
        {"program header offset near 2^64", forged([](auto& h, auto&) { h.e_phoff = ~std::uint64_t{0} - 8; }),
         "program headers lie outside it"},
        {"too many program headers", forged([](auto& h, auto&) { h.e_phnum = 0xffff; }),
         "program headers lie outside it"},
        {"program header of another size", forged([](auto& h, auto&) { h.e_phentsize = 32; }),
         "program headers lie outside it"},
        {"segment past the end", forged([&](auto&, auto& p) {
             p.p_offset = size;
             p.p_filesz = 1;
         }),
         "segment 0 ends at byte"},
        {"segment that wraps around", forged([](auto&, auto& p) {
             p.p_offset = 16;
             p.p_filesz = ~std::uint64_t{0};
         }),
         "segment 0 ends at byte"},
        {"empty segment anywhere", forged([](auto&, auto& p) {
             p.p_offset = ~std::uint64_t{0};
             p.p_filesz = 0;
         }),
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            ModuleLoader::CheckImage(c.bytes, "module-forged.so");
            EXPECT_EQ(c.refused, nullptr) << "passed";
        } catch (const ModuleLoadError& e) {
            ASSERT_NE(c.refused, nullptr) << e.Message();
            EXPECT_EQ(e.ErrorKind(), ModuleLoadError::Kind::BadImage);
            EXPECT_NE(e.Message().find("module-forged.so"), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(c.refused), std::string::npos) << e.Message();
        }
    }
}

TEST(ModuleLoaderTest, FailingInitFailsTheLoadOnceAndForAll) {
    LogCapture log;
    const auto bytes = ModuleBytes('d');
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            ModuleLoader::Load(bytes, "module-d.so");
            ADD_FAILURE() << "a module whose init throws loaded";
        } catch (const ModuleLoadError& e) {
            EXPECT_EQ(e.ErrorKind(), ModuleLoadError::Kind::InitFailed);
            EXPECT_NE(e.Message().find("no component types today"), std::string::npos) << e.Message();
            EXPECT_EQ(e.FullText().rfind("InitError: ", 0), 0u);
        }
    }
    // The module stays mapped (there is no unload) but its init never runs twice.
    EXPECT_EQ(log.Count("test module 4 init"), 1);
}
