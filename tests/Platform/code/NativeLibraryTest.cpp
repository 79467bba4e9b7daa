#include "Platform/code/NativeLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/core/ProcessState.h"
#include "support/StandInXlua.h"
#include "support/TempDir.h"

using namespace Platform;
using TestSupport::StandInXlua;

namespace {

class NativeLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { ProcessState::ResetAll(); }
    void TearDown() override { ProcessState::ResetAll(); }

    // The message of the error Lookup throws, or "found" when it finds the entry.
    static std::string Outcome(const char* entry) {
        try {
            return NativeLibrary::Lookup("xlua", entry) != nullptr ? "found" : "null";
        } catch (const NativeLibraryError& e) {
            return e.what();
        }
    }

    TestSupport::TempDir empty;
    TestSupport::TempDir broken;
};

TEST_F(NativeLibraryTest, SearchesTheFoldersInOrderThenTheSystemAndNamesLibraryAndEntryWhenItFails) {
    broken.Write("libxlua.so", "not a shared object");
    const std::string missing = R"(native library "xlua" cannot be loaded for entry "lua_gettop": )";
    struct Case {
        std::vector<std::string> folders;
        const char* entry;
        std::string expectedStart;  // the outcome begins with this
        std::string expectedPart;   // and holds this
    };
    const std::vector<Case> cases = {
        {{}, "lua_gettop", missing, "libxlua.so: cannot open shared object file"},
        {{empty.Str()}, "lua_gettop", missing, "libxlua.so: cannot open shared object file"},
        // A library that is there but does not load: its own error, not the system search's miss.
        {{empty.Str(), broken.Str()}, "lua_gettop", missing, (broken.Path() / "libxlua.so").string()},
        {{empty.Str(), broken.Str(), StandInXlua::kFolder}, "lua_gettop", "found", ""},
        {{StandInXlua::kFolder},
         "no_such_entry",
         R"(native library "xlua" has no entry "no_such_entry")",
         ""},
    };
    for (const auto& c : cases) {
        ProcessState::ResetAll();
        NativeLibrary::SetSearchFolders(c.folders);
        const std::string outcome = Outcome(c.entry);
        SCOPED_TRACE(outcome);
        EXPECT_EQ(outcome.substr(0, c.expectedStart.size()), c.expectedStart);
        EXPECT_NE(outcome.find(c.expectedPart), std::string::npos);
    }
}

TEST_F(NativeLibraryTest, EntryIsKeptOnlyWhenFoundAndUntilTheReset) {
    static constinit NativeEntry entry{"xlua", "lua_gettop"};
    NativeLibrary::SetSearchFolders({empty.Str()});
    EXPECT_THROW(entry.Address(), NativeLibraryError);
    EXPECT_FALSE(entry.IsBound());
    EXPECT_THROW(entry.Address(), NativeLibraryError);  // looked up again, still missing

    NativeLibrary::SetSearchFolders({StandInXlua::kFolder});
    void* address = entry.Address();
    EXPECT_EQ(address, StandInXlua().Symbol("lua_gettop"));
    // Kept: a library that goes away later does not unbind it.
    NativeLibrary::SetSearchFolders({empty.Str()});
    EXPECT_EQ(entry.Address(), address);

    ProcessState::ResetAll();
    EXPECT_FALSE(entry.IsBound());
    EXPECT_TRUE(NativeLibrary::SearchFolders().empty());
    EXPECT_THROW(entry.Address(), NativeLibraryError);
}

}  // namespace
