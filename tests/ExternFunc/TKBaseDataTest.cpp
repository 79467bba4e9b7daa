/*
 * Checks how the version and server-config records are read from JSON, written back and filled
 * with defaults, and how the shared environment and data holder behave. The readers start from a
 * record's defaults, let the keys present override them and return an empty pointer when the text
 * holds no value. Two helpers compare whole records with the defaults, most of which come from
 * TkSettings. The tests that touch the process-wide objects reset ProcessState before and after,
 * while the last test holds the settings themselves to fixed patterns.
 */
#include "ExternFunc/TKBaseData.h"

#include <gtest/gtest.h>

#include <regex>

#include "Platform/core/ProcessState.h"
#include "TkSettings.h"

using namespace TKBase;
using Platform::JsonError;

namespace {
using Strings = std::vector<std::string>;

// The text fields can be null, and a null field does not equal "", so this also fails if a default
// is lost and not just changed. "Unknow" is compared exactly as spelled.
void ExpectDefaults(const B_GameVersion& v) {
    EXPECT_EQ(v.ProductID, "");
    EXPECT_EQ(v.Platform, "Unknow");
    EXPECT_EQ(v.VersionServer, TkSettings::VersionServer);
    EXPECT_EQ(v.VersionServer_backup, TkSettings::VersionServerBackup);
    EXPECT_EQ(v.VersionCode, "0.0.0");
    EXPECT_EQ(v.BuildTimeStamp, 0);
    EXPECT_EQ(v.BuildRevision, 0u);
    EXPECT_EQ(v.BuildConfiguration, "Unknow");
    EXPECT_EQ(v.AgentName, "test");
    EXPECT_EQ(v.BaseVersion, "10000000");
}

// resver is a parameter so that a test which sets just that key can still check all the other
// fields.
void ExpectDefaults(const ServerConfig& c, const char* resver = "10000000") {
    EXPECT_EQ(c.cdn, TkSettings::CdnBase);
    EXPECT_EQ(c.resver, resver);
    EXPECT_EQ(c.resver_update, "1");
    EXPECT_EQ(c.codemd5, TkSettings::CodeMd5);
    EXPECT_EQ(c.yooasset_ver, TkSettings::YooassetVer);
    EXPECT_EQ(c.login, TkSettings::Login);
    EXPECT_EQ(c.login_backup, TkSettings::LoginBackup);
    EXPECT_EQ(c.notice, TkSettings::Notice);
    EXPECT_EQ(c.date, TkSettings::Date);
    EXPECT_EQ(c.gateway, (Strings{TkSettings::Gateway[0], TkSettings::Gateway[1]}));
}
}  // namespace

TEST(TKBaseDataTest, EmptyObjectYieldsTheDefaults) {
    auto v = ReadGameVersion("{}");
    ASSERT_TRUE(v);
    ExpectDefaults(*v);
    // Blanks around the object are accepted, and a parsed empty object must equal a
    // default-constructed record.
    auto c = ReadServerConfig(" {} ");
    ASSERT_TRUE(c);
    ExpectDefaults(*c);
    ExpectDefaults(B_GameVersion());
    ExpectDefaults(ServerConfig());
}

TEST(TKBaseDataTest, NoValueYieldsNoRecord) {
    // Empty text, a literal null and bare whitespace all give no record and no exception, unlike
    // "{}", which gives a record full of defaults.
    EXPECT_FALSE(ReadServerConfig(""));
    EXPECT_FALSE(ReadServerConfig("null"));
    EXPECT_FALSE(ReadGameVersion("\n"));
}

TEST(TKBaseDataTest, OnlyResverKeepsEveryOtherDefault) {
    auto c = ReadServerConfig(R"({"resver":"10000042"})");
    ASSERT_TRUE(c);
    ExpectDefaults(*c, "10000042");
}

TEST(TKBaseDataTest, KeysMatchIgnoringCaseAndUnknownKeysAreSkipped) {
    // The nested "cdn" comes after the real one, so a reader that looked inside unknown objects
    // would end up with "no".
    auto c = ReadServerConfig(R"({"CDN":"http://c/","ResVer":"7","extra":{"cdn":"no"},"Codemd5":"AB"})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->cdn, "http://c/");
    EXPECT_EQ(c->resver, "7");
    EXPECT_EQ(c->codemd5, "AB");
    // The names VersionServer and VersionServer_backup share a prefix. Setting one while the other
    // keeps its default shows that whole keys are compared.
    auto v = ReadGameVersion(R"({"versionserver_BACKUP":"http://b","buildtimestamp":1700000000,"x":[1]})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->VersionServer_backup, "http://b");
    EXPECT_EQ(v->BuildTimeStamp, 1700000000);
    EXPECT_EQ(v->VersionServer, TkSettings::VersionServer);
}

TEST(TKBaseDataTest, GatewayNullMissingOrGiven) {
    // An explicit null clears the default list, a missing key keeps it, and a given array replaces
    // it, so one address yields one entry and not three. A bare string is not accepted as a list
    // of one.
    EXPECT_FALSE(ReadServerConfig(R"({"gateway":null})")->gateway);
    EXPECT_EQ(ReadServerConfig(R"({"date":null})")->gateway,
              (Strings{TkSettings::Gateway[0], TkSettings::Gateway[1]}));
    EXPECT_FALSE(ReadServerConfig(R"({"date":null})")->date);
    EXPECT_EQ(ReadServerConfig(R"({"gateway":["10.0.0.1"]})")->gateway, Strings{"10.0.0.1"});
    EXPECT_THROW(ReadServerConfig(R"({"gateway":"10.0.0.1"})"), JsonError);
}

TEST(TKBaseDataTest, UnconvertibleVersionValuesFailTheWholeRead) {
    // The valid BaseVersion in the first two texts does not save the read: one bad value throws
    // and no partial record is returned. Number fields reject null, although text fields accept
    // it. 4294967296 is one more than a 32-bit unsigned field can hold.
    const char* texts[] = {
        R"({"BaseVersion":"2","BuildTimeStamp":"yesterday"})",
        R"({"BaseVersion":"2","BuildRevision":-1})",
        R"({"BuildTimeStamp":null})",
        R"({"BuildRevision":4294967296})",
        R"({"Platform":{"name":"android"}})",
    };
    for (const char* text : texts) {
        EXPECT_THROW(ReadGameVersion(text), JsonError) << text;
    }
    // The accepted side of the limits: digits in quotes convert to a number, and 4294967295 still
    // fits.
    EXPECT_EQ(ReadGameVersion(R"({"BuildTimeStamp":"1700000000","BuildRevision":4294967295})")->BuildRevision,
              4294967295u);
}

TEST(TKBaseDataTest, EnvironmentStartsIntranetAndInitSwitchesToExtranet) {
    // Instance is shared by the process, so an earlier switch to Extranet would break the first
    // expectation without this reset.
    Platform::ProcessState::ResetAll();
    ASSERT_TRUE(B_GameEnvironment::Instance);
    EXPECT_EQ(B_GameEnvironment::Instance->EnvType(), B_EGameEnvType::Intranet);
    EXPECT_EQ(static_cast<std::int32_t>(B_GameEnvironment::Instance->EnvType()), 1);
    B_GameEnvironment::Instance->InitEnvType();
    EXPECT_EQ(static_cast<std::int32_t>(B_GameEnvironment::Instance->EnvType()), 2);
    // A second call must leave the value at 2 and not step on to 3.
    B_GameEnvironment::Instance->InitEnvType();
    EXPECT_EQ(B_GameEnvironment::Instance->EnvType(), B_EGameEnvType::Extranet);
    // A fresh object still starts at Intranet, so the switch belongs to the instance and not to
    // the class.
    EXPECT_EQ(B_GameEnvironment().EnvType(), B_EGameEnvType::Intranet);
    EXPECT_EQ(static_cast<std::int32_t>(B_EGameEnvType::Production), 3);
    Platform::ProcessState::ResetAll();
}

TEST(TKBaseDataTest, HolderStartsEmptyAndSharesPublishedRecords) {
    Platform::ProcessState::ResetAll();
    EXPECT_FALSE(TKBaseData::mServerConfig);
    EXPECT_FALSE(TKBaseData::mLocalVersion);
    EXPECT_EQ(TKBaseData::mGameResVersion, "10000000");

    auto config = ReadServerConfig(R"({"resver":"5"})");
    TKBaseData::mServerConfig = config;
    // Changed through the local pointer after publishing and seen through the holder, so both
    // refer to one record and not to copies. Code that keeps a pointer to a published record can
    // therefore alter it for everyone.
    config->date = "changed";
    EXPECT_EQ(TKBaseData::mServerConfig->date, "changed");
    Platform::ProcessState::ResetAll();
    EXPECT_FALSE(TKBaseData::mServerConfig);
}

TEST(TKBaseDataTest, WriterIsCompactInDeclarationOrder) {
    ServerConfig c;
    c.cdn = "http://h:8081/download/cdn/";
    // Covers quote, backslash and line break, which get short escapes, and a non-ASCII character,
    // which is written as it is.
    c.resver = "a\"b\\c\n\u4e2d";
    // An absent value is written as null and its key is not left out.
    c.resver_update = std::nullopt;
    c.codemd5 = "0123456789ABCDEF0123456789ABCDEF";
    c.yooasset_ver = "2026-01-01-001,2026-01-01-002";
    c.login = "h:3001";
    c.login_backup = "1.2.3.4:3001";
    c.notice = "https://n/";
    c.date = "\t\x1f";
    c.gateway = Strings{"1.1.1.1", "2.2.2.2"};
    // The expected text is a run of raw literals that the compiler joins, so their backslashes are
    // part of the JSON. Slashes stay unescaped.
    EXPECT_EQ(
        Platform::Json::Write(c),
        R"({"cdn":"http://h:8081/download/cdn/","resver":"a\"b\\c\n中","resver_update":null,)"
        R"("codemd5":"0123456789ABCDEF0123456789ABCDEF","yooasset_ver":"2026-01-01-001,2026-01-01-002",)"
        R"("login":"h:3001","login_backup":"1.2.3.4:3001","notice":"https://n/","date":"\t\u001f",)"
        R"("gateway":["1.1.1.1","2.2.2.2"]})");

    B_GameVersion v;
    v.BuildTimeStamp = -1;
    v.BuildRevision = 4294967295u;
    v.ProductID = std::nullopt;
    auto text = Platform::Json::Write(v);
    // The first 45 characters end inside the third key, which pins the order of the first fields
    // without repeating the settings values that follow.
    EXPECT_EQ(text.substr(0, 45), R"({"ProductID":null,"Platform":"Unknow","Versio)");
    EXPECT_NE(text.find(R"("VersionCode":"0.0.0","BuildTimeStamp":-1,"BuildRevision":4294967295,)"),
              std::string::npos);
    auto back = ReadGameVersion(text);
    ASSERT_TRUE(back);
    // Comparing the texts covers all written fields at once. A null ProductID that came back as
    // its default "" would make them differ.
    EXPECT_EQ(Platform::Json::Write(*back), text);
}

// The built-in defaults are build settings; a build's own settings file must keep their forms.
TEST(TKBaseDataTest, SettingsKeepTheFormsTheRecordsPromise) {
    // regex_match has to cover the whole text, so the patterns need no anchors and extra
    // characters at either end fail.
    auto matches = [](const char* text, const char* pattern) {
        return std::regex_match(text, std::regex(pattern));
    };
    // A path is optional here but must end in a slash. The backup address has the opposite rule:
    // its path, if present, must not end in one, and its host must be dotted digits.
    EXPECT_TRUE(matches(TkSettings::VersionServer, R"(http://[^/]+:8081/(.*/)?)"))
        << TkSettings::VersionServer;
    EXPECT_TRUE(matches(TkSettings::VersionServerBackup, R"(http://\d+\.\d+\.\d+\.\d+:8081(/.*[^/])?)"));
    EXPECT_TRUE(matches(TkSettings::CdnBase, R"(http://[^/]+:8081/download/cdn/)"));
    // Exactly 32 digits, and lower-case hex letters fail.
    EXPECT_TRUE(matches(TkSettings::CodeMd5, R"([0-9A-F]{32})"));
    EXPECT_TRUE(matches(TkSettings::YooassetVer, R"(\d{4}-\d{2}-\d{2}-\d{3},\d{4}-\d{2}-\d{2}-\d{3})"));
    // The host part may not contain a colon, which also rules out a scheme in front of it.
    EXPECT_TRUE(matches(TkSettings::Login, R"([^:]+:3001)"));
    EXPECT_TRUE(matches(TkSettings::LoginBackup, R"(\d+\.\d+\.\d+\.\d+:3001)"));
    EXPECT_TRUE(matches(TkSettings::Notice, R"(https://.*/)"));
    EXPECT_TRUE(matches(TkSettings::Date, R"(\d{16})"));
    // The default records are compared with elements 0 and 1 of this array, so its length must
    // stay two.
    ASSERT_EQ(std::size(TkSettings::Gateway), 2u);
    for (const char* address : TkSettings::Gateway) EXPECT_TRUE(matches(address, R"(\d+\.\d+\.\d+\.\d+)"));
}
