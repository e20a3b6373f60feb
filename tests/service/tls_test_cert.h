// A throw-away certificate authority and a server certificate for 127.0.0.1, made in memory for
// the TLS tests (nothing is committed, nothing outlives the test).
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace servicetest {

struct TestCertificates {
    X509* serverCert = nullptr;     // owned
    EVP_PKEY* serverKey = nullptr;  // owned
    std::string caPem;              // the authority's certificate, PEM

    TestCertificates() = default;
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;
    ~TestCertificates();
};

// Fills certs; false (with a test failure added) when OpenSSL refuses a step.
bool MakeTestCertificates(TestCertificates* certs);

}  // namespace servicetest
