#include "Platform/core/Json.h"

#include <gtest/gtest.h>

#include <string>

namespace JsonTestRecords {

struct Sample {
    std::optional<std::string> Name = "default";
    std::string Plain = "plain";
    std::int64_t Stamp = 7;
    std::uint32_t Revision = 9;
    std::optional<std::vector<std::string>> Hosts = std::vector<std::string>{"a", "b"};
    std::vector<std::string> Tags;
};

constexpr auto JsonFields(std::type_identity<Sample>) {
    return std::tuple{TK_JSON_FIELD(Sample, Name),  TK_JSON_FIELD(Sample, Plain),
                      TK_JSON_FIELD(Sample, Stamp), TK_JSON_FIELD(Sample, Revision),
                      TK_JSON_FIELD(Sample, Hosts), TK_JSON_FIELD(Sample, Tags)};
}

// Two fields that differ only in letter case: an exact key must pick its own.
struct CaseTwins {
    std::optional<std::string> url;
    std::optional<std::string> URL;
};

constexpr auto JsonFields(std::type_identity<CaseTwins>) {
    return std::tuple{TK_JSON_FIELD(CaseTwins, url), TK_JSON_FIELD(CaseTwins, URL)};
}

}  // namespace JsonTestRecords

using JsonTestRecords::Sample;
using Platform::JsonError;
namespace Json = Platform::Json;

namespace {
using Strings = std::vector<std::string>;

std::shared_ptr<Sample> Read(const std::string& text) {
    return Json::Read<Sample>(text);
}
}  // namespace

TEST(JsonReadTest, EmptyObjectKeepsEveryDefault) {
    auto r = Read("{}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Name, "default");
    EXPECT_EQ(r->Plain, "plain");
    EXPECT_EQ(r->Stamp, 7);
    EXPECT_EQ(r->Revision, 9u);
    EXPECT_EQ(r->Hosts, (Strings{"a", "b"}));
    EXPECT_TRUE(r->Tags.empty());
}

TEST(JsonReadTest, NoValueOrNullYieldsNoRecord) {
    for (const char* text : {"", " ", "\t\r\n ", "null", "  null\n"}) {
        EXPECT_FALSE(Read(text)) << '"' << text << '"';
    }
}

TEST(JsonReadTest, MalformedTextOrNonObjectFails) {
    for (const char* text : {"{", "{\"Name\":}", "{} x", "nul", "{'Name':'x'}", "[1,2]", "\"text\"", "42",
                             "true", "{\"Name\":\"\xff\"}", "// note\n{}"}) {
        EXPECT_THROW(Read(text), JsonError) << text;
    }
}

TEST(JsonReadTest, KeysMatchExactlyThenIgnoringAsciiCase) {
    auto r = Read(R"({"name":"lower","STAMP":5,"rEvIsIoN":3,"hosts":["x"]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Name, "lower");
    EXPECT_EQ(r->Stamp, 5);
    EXPECT_EQ(r->Revision, 3u);
    EXPECT_EQ(r->Hosts, (Strings{"x"}));

    auto twins = Json::Read<JsonTestRecords::CaseTwins>(R"({"URL":"upper","url":"lower"})");
    ASSERT_TRUE(twins);
    EXPECT_EQ(twins->url, "lower");
    EXPECT_EQ(twins->URL, "upper");
    // Only ASCII letters fold: a key with a non-ASCII letter matches nothing.
    auto folded = Json::Read<JsonTestRecords::CaseTwins>(R"({"ürl":"x","Url":"mixed"})");
    EXPECT_EQ(folded->url, "mixed");
    EXPECT_FALSE(folded->URL);
}

TEST(JsonReadTest, UnknownKeysAreSkippedWithTheirValues) {
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    auto r = Read(R"({"Other":{"Name":"inner","x":[1,{"Stamp":3}]},"Name":"outer","Deep":)" + deep +
                  R"(,"Stamp":11})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Name, "outer");
    EXPECT_EQ(r->Stamp, 11);
}

TEST(JsonReadTest, LaterKeyForTheSameFieldWins) {
    EXPECT_EQ(Read(R"({"Name":"first","name":"second"})")->Name, "second");
    EXPECT_EQ(Read(R"({"name":"first","Name":"second"})")->Name, "second");
    EXPECT_EQ(Read(R"({"name":"first","Name":"second","name":"third"})")->Name, "third");
}

TEST(JsonReadTest, NullSetsOptionalFieldsToNone) {
    auto r = Read(R"({"Name":null,"Hosts":null})");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->Name);
    EXPECT_FALSE(r->Hosts);
}

struct ConvertCase {
    const char* text;
    std::function<bool(const Sample&)> check;
};

TEST(JsonReadTest, ValuesThatConvert) {
    const ConvertCase cases[] = {
        {R"({"Name":"é \u4e2d \"q\""})", [](const Sample& s) { return s.Name == "é 中 \"q\""; }},
        {R"({"Name":""})", [](const Sample& s) { return s.Name == ""; }},
        // Numbers and booleans given for a text take their JSON text.
        {R"({"Name":10000001})", [](const Sample& s) { return s.Name == "10000001"; }},
        {R"({"Name":-3})", [](const Sample& s) { return s.Name == "-3"; }},
        {R"({"Name":1.50})", [](const Sample& s) { return s.Name == "1.5"; }},
        {R"({"Plain":true})", [](const Sample& s) { return s.Plain == "true"; }},
        {R"({"Stamp":-9223372036854775808})", [](const Sample& s) { return s.Stamp == INT64_MIN; }},
        {R"({"Stamp":9223372036854775807})", [](const Sample& s) { return s.Stamp == INT64_MAX; }},
        {R"({"Stamp":"1700000000"})", [](const Sample& s) { return s.Stamp == 1700000000; }},
        {R"({"Stamp":"-42"})", [](const Sample& s) { return s.Stamp == -42; }},
        {R"({"Stamp":"+42"})", [](const Sample& s) { return s.Stamp == 42; }},
        {R"({"Stamp":1e3})", [](const Sample& s) { return s.Stamp == 1000; }},
        {R"({"Stamp":-2.0})", [](const Sample& s) { return s.Stamp == -2; }},
        {R"({"Revision":4294967295})", [](const Sample& s) { return s.Revision == 4294967295u; }},
        {R"({"Revision":"0"})", [](const Sample& s) { return s.Revision == 0u; }},
        {R"({"Hosts":[]})", [](const Sample& s) { return s.Hosts == Strings{}; }},
        {R"({"Hosts":["1.2.3.4",5]})",
         [](const Sample& s) {
             return s.Hosts == Strings{"1.2.3.4", "5"};
         }},
        {R"({"Tags":["t"]})", [](const Sample& s) { return s.Tags == Strings{"t"}; }},
    };
    for (auto& c : cases) {
        std::shared_ptr<Sample> r;
        EXPECT_NO_THROW(r = Read(c.text)) << c.text;
        ASSERT_TRUE(r) << c.text;
        EXPECT_TRUE(c.check(*r)) << c.text;
    }
}

TEST(JsonReadTest, ValuesThatDoNotConvertFailNamingTheField) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"Name":{}})", "Name"},
        {R"({"Name":["x"]})", "Name"},
        {R"({"Plain":null})", "Plain"},
        {R"({"Stamp":null})", "Stamp"},
        {R"({"Stamp":"abc"})", "Stamp"},
        {R"({"Stamp":""})", "Stamp"},
        {R"({"Stamp":" 5"})", "Stamp"},
        {R"({"Stamp":"5x"})", "Stamp"},
        {R"({"Stamp":"1.5"})", "Stamp"},
        {R"({"Stamp":"9223372036854775808"})", "Stamp"},
        {R"({"Stamp":9223372036854775808})", "Stamp"},
        {R"({"Stamp":9.3e18})", "Stamp"},
        {R"({"Stamp":1.5})", "Stamp"},
        {R"({"Stamp":true})", "Stamp"},
        {R"({"Stamp":{}})", "Stamp"},
        {R"({"Revision":-1})", "Revision"},
        {R"({"Revision":"-1"})", "Revision"},
        {R"({"Revision":4294967296})", "Revision"},
        {R"({"Revision":4294967296.0})", "Revision"},
        {R"({"Hosts":"1.2.3.4"})", "Hosts"},
        {R"({"Hosts":{}})", "Hosts"},
        {R"({"Hosts":[null]})", "Hosts"},
        {R"({"Hosts":[["x"]]})", "Hosts"},
        {R"({"Tags":null})", "Tags"},
    };
    for (auto& [text, field] : cases) {
        try {
            Read(text);
            ADD_FAILURE() << "no error for " << text;
        } catch (const JsonError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("'") + field + "'"), std::string::npos)
                << text << " -> " << e.what();
        }
    }
}

TEST(JsonWriteTest, CompactInDeclarationOrderWithEscapes) {
    Sample s;
    s.Name = "a\"b\\c/\n\t\x01 中";
    s.Plain = "";
    s.Stamp = -5;
    s.Revision = 4294967295u;
    s.Hosts = std::nullopt;
    s.Tags = {"x", "y"};
    EXPECT_EQ(Json::Write(s),
              R"({"Name":"a\"b\\c/\n\t\u0001 中","Plain":"","Stamp":-5,"Revision":4294967295,)"
              R"("Hosts":null,"Tags":["x","y"]})");
    s.Name = std::nullopt;
    s.Hosts = Strings{};
    EXPECT_EQ(Json::Write(s),
              R"({"Name":null,"Plain":"","Stamp":-5,"Revision":4294967295,"Hosts":[],"Tags":["x","y"]})");
}

TEST(JsonWriteTest, InvalidUtf8IsReplacedAndWhatIsWrittenReadsBack) {
    Sample s;
    s.Name = std::string("ok\xff");
    auto text = Json::Write(s);
    EXPECT_NE(text.find("ok\xEF\xBF\xBD"), std::string::npos);
    auto back = Read(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Name, "ok\xEF\xBF\xBD");
    EXPECT_EQ(Json::Write(*back), text);
}
