#include "Platform/code/MetadataRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Bytes.h"

using namespace Platform;
using TestSupport::BytesOf;

TEST(MetadataRegistryTest, ParsesModuleAndTypes) {
    const auto image =
        MetadataRegistry::Parse(BytesOf("TKMETA1\nParseMod\nList<int>\nDict<string,int>\nList<int>\n"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->module, "ParseMod");
    EXPECT_EQ(image->types, (std::vector<std::string>{"List<int>", "Dict<string,int>"}));
    // The last newline is optional, and an image may list no types.
    EXPECT_TRUE(MetadataRegistry::Parse(BytesOf("TKMETA1\nParseMod\nT")));
    EXPECT_TRUE(MetadataRegistry::Parse(BytesOf("TKMETA1\nParseMod")));
}

TEST(MetadataRegistryTest, RejectsWhatIsNoImage) {
    const std::string bad[] = {
        "",
        "TKMETA1",         // no newline after the header
        "TKMETA2\nMod\n",  // another header
        "tkmeta1\nMod\n",
        "TKMETA1\n",              // no module name
        "TKMETA1\n\nT\n",         // empty module name
        "TKMETA1\nMod\n\nT\n",    // empty line
        "TKMETA1\r\nMod\r\n",     // CRLF
        "TKMETA1\nMod\nT\xff\n",  // not UTF-8
        std::string("TKMETA1\nMod\nA\0B\n", 16),
        "\177ELF\x02\x01\x01",  // a code module instead
    };
    for (const auto& text : bad) {
        EXPECT_FALSE(MetadataRegistry::Parse(BytesOf(text))) << text;
        EXPECT_EQ(MetadataRegistry::Register(BytesOf(text), MetadataMode::SuperSet),
                  MetadataResult::InvalidImage)
            << text;
    }
}

TEST(MetadataRegistryTest, SuperSetModeAddsTypesConsistentModeRefuses) {
    EXPECT_FALSE(MetadataRegistry::Find("RegMod"));
    EXPECT_EQ(MetadataRegistry::Register(BytesOf("TKMETA1\nRegMod\nA\nB\n"), MetadataMode::SuperSet),
              MetadataResult::Ok);
    EXPECT_EQ(MetadataRegistry::Register(BytesOf("TKMETA1\nRegMod\nB\nC\n"), MetadataMode::SuperSet),
              MetadataResult::Ok);
    EXPECT_EQ(MetadataRegistry::Find("RegMod")->types, (std::vector<std::string>{"A", "B", "C"}));

    EXPECT_EQ(MetadataRegistry::Register(BytesOf("TKMETA1\nRegMod\nD\n"), MetadataMode::Consistent),
              MetadataResult::AlreadyRegistered);
    EXPECT_EQ(MetadataRegistry::Find("RegMod")->types, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(MetadataRegistry::Register(BytesOf("TKMETA1\nRegMod2\nD\n"), MetadataMode::Consistent),
              MetadataResult::Ok);
    EXPECT_STREQ(MetadataResultName(MetadataResult::AlreadyRegistered), "AlreadyRegistered");
}
