// Test certificates made with OpenSSL: an EC P-256 authority and a server certificate with the
// subject alternative name IP:127.0.0.1, valid for one day.
#include "tls_test_cert.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace servicetest {

namespace {

// Returns null if the key cannot be made.
EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Passing both issuer and subject lets the "hash" subject key identifier be computed;
    // X509_add_ext keeps its own copy, so ext is freed here.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// With no issuer the certificate is self-signed: the issuer name is its own subject and it is
// signed with its own key.
X509* NewCert(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
    X509* cert = X509_new();
    // The version field counts from 0, so 2 means X.509 v3, which the extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from one hour ago, which allows for clock skew, until one day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1,
                               0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    bool ok = ca ? AddExt(cert, signer, NID_basic_constraints, "critical,CA:TRUE") &&
                       AddExt(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
                       AddExt(cert, signer, NID_subject_key_identifier, "hash")
                 : AddExt(cert, signer, NID_basic_constraints, "CA:FALSE") &&
                       AddExt(cert, signer, NID_subject_alt_name, "IP:127.0.0.1") &&
                       AddExt(cert, signer, NID_ext_key_usage, "serverAuth");
    // Any failed extension or signature frees the certificate and returns null.
    if (!ok || X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) == 0) {
        X509_free(cert);
        return nullptr;
    }
    return cert;
}

}  // namespace

// Only the server certificate and key are owned here; the authority is freed in
// MakeTestCertificates, and only its PEM text is kept.
TestCertificates::~TestCertificates() {
    X509_free(serverCert);
    EVP_PKEY_free(serverKey);
}

bool MakeTestCertificates(TestCertificates* certs) {
    EVP_PKEY* caKey = NewKey();
    // A null at any step leaves serverCert null, which reports failure; caPem is filled only on
    // success.
    X509* caCert = caKey ? NewCert(caKey, "Vemra Test CA", 1, nullptr, nullptr, true) : nullptr;
    certs->serverKey = NewKey();
    certs->serverCert = caCert && certs->serverKey
                            ? NewCert(certs->serverKey, "127.0.0.1", 2, caCert, caKey, false)
                            : nullptr;
    bool ok = certs->serverCert != nullptr;
    if (ok) {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, caCert);
        char* data = nullptr;
        // The memory BIO's data is not null-terminated, so it is copied using its length.
        long len = BIO_get_mem_data(bio, &data);
        certs->caPem.assign(data, static_cast<size_t>(len));
        BIO_free(bio);
    }
    X509_free(caCert);
    EVP_PKEY_free(caKey);
    EXPECT_TRUE(ok) << "test certificates could not be made";
    return ok;
}

}  // namespace servicetest
