/*
 * Checks that BuiltinFont resolves Arial.ttf to an existing Liberation Sans file, and gives no
 * path for an unknown name or one that climbs out of its folder.
 */
#include "Platform/ui/BuiltinFont.h"

#include <gtest/gtest.h>

#include <filesystem>

using Platform::BuiltinFont;

TEST(BuiltinFontTest, ArialIsLiberationSans) {
    auto path = BuiltinFont::Path("Arial.ttf");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(std::filesystem::path(*path).filename(), "LiberationSans-Regular.ttf");
    EXPECT_TRUE(std::filesystem::is_regular_file(*path));
    EXPECT_FALSE(BuiltinFont::Path("Comic.ttf").has_value());
    EXPECT_FALSE(BuiltinFont::Path("../../etc/passwd").has_value());
}
