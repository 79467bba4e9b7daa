// https:// goes through the system's trust store: a server whose certificate no trusted
// authority signed is refused before any request reaches it.
#include <gtest/gtest.h>

#include "Platform/net/HttpRequest.h"
#include "support/HttpTestBed.h"
#include "support/TestHttpsServer.h"

using namespace Platform;

TEST(Https, AnUntrustedCertificateIsRefused) {
    TestSupport::HttpTestBed bed;
    TestSupport::TestHttpsServer server;
    auto request = bed.Fetch(server.Url("/serverinfo.txt"), nullptr, 5);
    EXPECT_EQ(request->Result(), HttpResult::ConnectionError);
    EXPECT_FALSE(request->BodyComplete());
    EXPECT_TRUE(request->Bytes().empty());
    EXPECT_NE(request->Error().find("certificate"), std::string::npos) << request->Error();
    EXPECT_EQ(server.Answered(), 0);
}
