// Certificate checks of the libcurl transport against a real TLS server on 127.0.0.1 (the test
// IMAP server's TLS port, whose self-signed certificate names IP 127.0.0.1 only): refused without
// its CA file and for another host name, accepted with it. The server speaks IMAP, so an accepted
// handshake still ends in a failed exchange, but not a certificate failure.
#include <gtest/gtest.h>

#include "MailDll/live/HttpClient.h"
#include "tests/support/DovecotServer.h"

namespace {

const std::string kCertificateFailure = "The server's certificate could not be verified: ";

TEST(HttpClientTls, CertificateIsVerifiedAgainstTheSystemStoreAndTheCaFile) {
    testsupport::DovecotServer server;
    if (!server.Available()) GTEST_SKIP() << server.Reason();
    ASSERT_TRUE(server.Running()) << server.Reason();
    const std::string port = std::to_string(server.tlsPort);

    struct Case {
        const char* name;
        std::string caFile;
        std::string host;
        bool certificateRefused;
    };
    const Case cases[] = {
        {"system store only", "", "127.0.0.1", true},
        {"with the CA file", server.caFile, "127.0.0.1", false},
        {"another host name", server.caFile, "localhost", true},
    };
    for (const auto& c : cases) {
        live::HttpClientSettings settings;
        settings.caFile = c.caFile;
        live::HttpClient client(settings);
        live::HttpRequest request;
        request.url = "https://" + c.host + ":" + port + "/ews";
        const auto response = client.Send(request);
        EXPECT_EQ(response.status, 0) << c.name;
        EXPECT_EQ(response.error.rfind(kCertificateFailure, 0) == 0, c.certificateRefused)
            << c.name << ": " << response.error;
        EXPECT_NE(response.error.find(c.host), std::string::npos) << c.name << ": " << response.error;
    }
}

}  // namespace
