// The optional HTTPS listener, checked with a certificate made for the test.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

// Writes a self-signed certificate for 127.0.0.1 and its key as PEM files.
bool MakeCertificate(const fs::path& cert, const fs::path& key) {
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    if (!pkey || !x) return false;
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    bool ok = X509_sign(x, pkey, EVP_sha256()) > 0;
    FILE* c = std::fopen(cert.c_str(), "w");
    FILE* k = std::fopen(key.c_str(), "w");
    ok = ok && c && k && PEM_write_X509(c, x) &&
         PEM_write_PrivateKey(k, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    if (c) std::fclose(c);
    if (k) std::fclose(k);
    X509_free(x);
    EVP_PKEY_free(pkey);
    return ok;
}

class TlsTest : public WebServiceTest {
protected:
    void Configure(Options& o) override {
        fs::create_directories(root_);
        cert_ = root_ / "cert.pem";
        ASSERT_TRUE(MakeCertificate(cert_, root_ / "key.pem"));
        o.tlsPort = 0;
        o.tlsCert = cert_.string();
        o.tlsKey = (root_ / "key.pem").string();
    }
    // A client of the TLS port that trusts the test's certificate and checks the server's.
    std::unique_ptr<httplib::SSLClient> TrustingClient() {
        auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server_->TlsPort());
        client->set_ca_cert_path(cert_.c_str());
        client->enable_server_certificate_verification(true);
        return client;
    }
    // How long the activity list takes to come over client; a failed request fails the test and
    // takes for ever.
    std::chrono::steady_clock::duration TimedActivityList(httplib::SSLClient& client) {
        const auto started = std::chrono::steady_clock::now();
        auto res = client.Get("/api/getActivityList");
        EXPECT_TRUE(res) << httplib::to_string(res.error());
        if (!res) return std::chrono::steady_clock::duration::max();
        EXPECT_EQ(Parse(res->body)["ret"].asInt(), 0);
        return std::chrono::steady_clock::now() - started;
    }
    fs::path cert_;
};

TEST_F(TlsTest, HttpsListenerServesTheSameEndpoints) {
    ASSERT_GT(server_->TlsPort(), 0);
    TimedActivityList(*TrustingClient());

    // A client that does not trust the test certificate refuses the connection.
    httplib::SSLClient stranger("127.0.0.1", server_->TlsPort());
    stranger.set_ca_cert_path("/nonexistent-ca.pem");
    stranger.enable_server_certificate_verification(true);
    EXPECT_FALSE(stranger.Get("/api/getActivityList"));
    // Plain HTTP keeps working beside it.
    EXPECT_EQ(GetJson("/api/getActivityList")["ret"].asInt(), 0);
}

// A reader's session cookie is marked Secure when the share page is reached over TLS (and only then).
TEST_F(TlsTest, ReaderSessionCookieIsSecureOverTls) {
    std::string token = NewUserToken("author");
    std::string stored = UploadPdf(token);
    Json::Value gen = PostJson("/api/v2/doc/generateDoc?token=" + token,
                               "{\"filePath\":\"" + stored +
                                   "\",\"addFileName\":\"a.pdf\",\"permission\":0,\"preview\":\"true\","
                                   "\"startPage\":0,\"endPage\":0,\"protectMode\":\"NOT_PASSWD\"}");
    ASSERT_EQ(gen["ret"].asInt(), 0) << gen;
    std::string path = gen["data"].asString().substr(gen["data"].asString().find("/s/")) + "/login";
    const std::string form = "account=author&password=secret-pw";
    auto overTls = TrustingClient()->Post(path.c_str(), form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(overTls) << httplib::to_string(overTls.error());
    EXPECT_NE(overTls->get_header_value("Set-Cookie").find("; Secure"), std::string::npos)
        << overTls->get_header_value("Set-Cookie");
    auto plain = Http().Post(path.c_str(), form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->get_header_value("Set-Cookie").empty());
    EXPECT_EQ(plain->get_header_value("Set-Cookie").find("Secure"), std::string::npos);
}

// Forty idle connections on the TLS port delayed HTTPS by 59 s: each held a worker in its handshake.
TEST_F(TlsTest, IdleConnectionsDoNotDelayHttps) {
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(server_->TlsPort()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        idle.push_back(fd);
    }
    // The request's connection queues behind the forty, which the server takes first.
    EXPECT_LT(TimedActivityList(*TrustingClient()), std::chrono::seconds(15));  // not the minute it waited
    for (int fd : idle) ::close(fd);
}

// Forty clients that sent a ClientHello and never finished the handshake held the four streaming slots for 5
// s each, reconnecting: HTTPS requests waited 30 s. Handshakes wait in the gate, a step at a time.
TEST_F(TlsTest, UnfinishedHandshakesDoNotDelayHttps) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(ctx, nullptr);
    std::vector<std::pair<int, SSL*>> stalled;
    for (int i = 0; i < 40; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(server_->TlsPort()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // The ClientHello is made in memory and sent; the server's answer is never read.
        SSL* ssl = SSL_new(ctx);
        BIO* out = BIO_new(BIO_s_mem());
        SSL_set_bio(ssl, BIO_new(BIO_s_mem()), out);
        EXPECT_NE(SSL_connect(ssl), 1);
        char* hello = nullptr;
        long size = BIO_get_mem_data(out, &hello);
        ASSERT_GT(size, 0);
        ASSERT_EQ(::send(fd, hello, static_cast<std::size_t>(size), MSG_NOSIGNAL), size);
        stalled.emplace_back(fd, ssl);
    }
    const std::unique_ptr<httplib::SSLClient> client = TrustingClient();
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        fastest = std::min(fastest, TimedActivityList(*client));
        client->stop();  // a new connection, and so a new handshake, each time
    }
    EXPECT_LT(fastest, std::chrono::seconds(10));  // not the 30 s it waited
    for (auto [fd, ssl] : stalled) {
        SSL_free(ssl);
        ::close(fd);
    }
    SSL_CTX_free(ctx);
}

// Over HTTPS there was no upload lane: eight slow uploads took the eight TLS workers and HTTPS
// requests waited 26-36 s. The gate reads each request's head after decryption and gives it its
// lane, as on the plain port.
TEST_F(TlsTest, SlowUploadsDoNotStallHttps) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> uploads;
    for (int i = 0; i < 8; ++i) {
        uploads.emplace_back([&] {
            httplib::SSLClient client("127.0.0.1", server_->TlsPort());
            client.enable_server_certificate_verification(false);
            SlowUpload(client, "/convert/v2/docs?token=" + std::string(kDefaultConversionToken), 8 << 20,
                       256 << 10, stop);
        });
    }
    if (WaitForLane("publicUpload", 8, true))
        EXPECT_LT(TimedActivityList(*TrustingClient()), std::chrono::seconds(10));  // the uploads go on 30 s
    else
        ADD_FAILURE() << "the uploads did not take hold of their lane";
    stop = true;
    for (auto& t : uploads) t.join();
}

// A request's framing is read after decryption by the same rules as on the plain port.
TEST_F(TlsTest, AmbiguousFramingIsRefused) {
    auto res = TrustingClient()->Post("/api/sso/login", {{"Transfer-Encoding", "gzip"}},
                                      "{\"account\":\"a\",\"password\":\"b\"}", "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(Parse(res->body)["ret"].asInt(), 40000);
}

}  // namespace
}  // namespace vemra::webservice::test
