/*
 * Builds a throwaway X.509 chain with GnuTLS and passes the server end of it to GLib as a
 * GTlsCertificate. The constructor makes a self-signed root, keeps its certificate and key as PEM
 * text and writes the certificate to a temporary folder that the destructor removes. Issuing reads
 * that text back, makes a fresh key, fills in a certificate and signs it with the root. GnuTLS
 * handles live in owning wrappers and failures become exceptions, so an error halfway still
 * releases them.
 */
#include "tests/support/test_certificate_authority.h"

#include <glib/gstdio.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <array>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace vorn::test_service {
namespace {

// GnuTLS reports errors as negative codes, so zero and positive results pass. The step name tells
// which of the many calls failed.
void check(int result, const char* step) {
    if (result < 0) {
        throw std::runtime_error(std::string("test certificate: ") + step + ": " +
                                 gnutls_strerror(result));
    }
}

// Takes ownership of the error, which must not be null: its message is copied before it is freed,
// then thrown.
[[noreturn]] void fail(const std::string& step, GError* error) {
    std::string message = step + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error("test certificate: " + message);
}

// The datum borrows the string's bytes, so the string must outlive each use of it. The size leaves
// out the terminating zero.
gnutls_datum_t datumOf(const std::string& pem) {
    // GnuTLS only reads through the datum; the cast is the price of its C signature.
    return gnutls_datum_t{reinterpret_cast<unsigned char*>(const_cast<char*>(pem.data())),
                          static_cast<unsigned>(pem.size())};
}

// Takes over a buffer that GnuTLS allocated, which has to go back through gnutls_free. The
// caller's datum points to freed memory afterwards.
std::string takePem(gnutls_datum_t datum) {
    std::string pem(reinterpret_cast<const char*>(datum.data), datum.size);
    gnutls_free(datum.data);
    return pem;
}

// Sole owner of a GnuTLS key handle; a copy would release the same handle twice. A new object is
// blank until generate or importPem fills it.
class PrivateKey {
  public:
    PrivateKey() { check(gnutls_x509_privkey_init(&handle_), "key init"); }
    ~PrivateKey() { gnutls_x509_privkey_deinit(handle_); }
    PrivateKey(const PrivateKey&) = delete;
    PrivateKey& operator=(const PrivateKey&) = delete;

    // The bits argument carries the curve here instead of a key length, packed by
    // GNUTLS_CURVE_TO_BITS.
    static void generate(PrivateKey& key) {
        // P-256 keys are made in a blink, unlike RSA ones, which keeps every TLS test quick.
        check(gnutls_x509_privkey_generate(key.handle_, GNUTLS_PK_ECDSA,
                                           GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
              "key generation");
    }
    void importPem(const std::string& pem) {
        gnutls_datum_t datum = datumOf(pem);
        check(gnutls_x509_privkey_import(handle_, &datum, GNUTLS_X509_FMT_PEM), "key import");
    }
    // Exports unencrypted PKCS #8, hence the null password, so importPem and GLib can both read it
    // back without one.
    std::string pem() const {
        gnutls_datum_t datum{};
        check(gnutls_x509_privkey_export2_pkcs8(handle_, GNUTLS_X509_FMT_PEM, nullptr,
                                                GNUTLS_PKCS_PLAIN, &datum),
              "key export");
        return takePem(datum);
    }
    gnutls_x509_privkey_t get() const { return handle_; }

  private:
    gnutls_x509_privkey_t handle_{};
};

// Owns a certificate handle under the same rules as PrivateKey. It starts blank and is filled by
// importPem or by describe followed by signing.
class Certificate {
  public:
    Certificate() { check(gnutls_x509_crt_init(&handle_), "certificate init"); }
    ~Certificate() { gnutls_x509_crt_deinit(handle_); }
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    void importPem(const std::string& pem) {
        gnutls_datum_t datum = datumOf(pem);
        check(gnutls_x509_crt_import(handle_, &datum, GNUTLS_X509_FMT_PEM), "certificate import");
    }
    std::string pem() const {
        gnutls_datum_t datum{};
        check(gnutls_x509_crt_export2(handle_, GNUTLS_X509_FMT_PEM, &datum), "certificate export");
        return takePem(datum);
    }
    // The size goes in as the buffer's capacity and comes back as the length used: with flags 0
    // the id is a SHA-1 hash, so 64 shrinks to 20. The certificate must already hold its public
    // key.
    std::vector<unsigned char> keyId() const {
        std::vector<unsigned char> id(64);
        size_t size = id.size();
        check(gnutls_x509_crt_get_key_id(handle_, 0, id.data(), &size), "key id");
        id.resize(size);
        return id;
    }
    gnutls_x509_crt_t get() const { return handle_; }

  private:
    gnutls_x509_crt_t handle_{};
};

// The fields every certificate here shares: a random serial, a validity that already began
// (clocks of test machines drift) and lasts well past any test run, a name and the public key.
void describe(const Certificate& certificate, const PrivateKey& key, const std::string& name) {
    gnutls_x509_crt_t crt = certificate.get();
    // Version 3 is the one that allows extensions, which the key ids, constraints and host names
    // set later all are.
    check(gnutls_x509_crt_set_version(crt, 3), "version");
    std::array<unsigned char, 16> serial{};
    check(gnutls_rnd(GNUTLS_RND_NONCE, serial.data(), serial.size()), "serial");
    // Clearing the top bit keeps the serial positive as a signed integer, and setting the lowest
    // bit keeps the first byte from being zero: 0x80 becomes 0x01 and 0xff becomes 0x7f.
    serial[0] = static_cast<unsigned char>((serial[0] & 0x7f) | 0x01);
    check(gnutls_x509_crt_set_serial(crt, serial.data(), serial.size()), "serial");
    const std::time_t now = std::time(nullptr);
    check(gnutls_x509_crt_set_activation_time(crt, now - 3600), "activation");
    check(gnutls_x509_crt_set_expiration_time(crt, now + 7 * 24 * 3600), "expiration");
    check(gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, name.data(),
                                        static_cast<unsigned>(name.size())),
          "name");
    check(gnutls_x509_crt_set_key(crt, key.get()), "public key");
    // Has to follow setting the public key, because the id is computed from it.
    const std::vector<unsigned char> id = certificate.keyId();
    check(gnutls_x509_crt_set_subject_key_id(crt, id.data(), id.size()), "subject key id");
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) {
    PrivateKey key;
    PrivateKey::generate(key);
    Certificate certificate;
    describe(certificate, key, commonName);
    // 1 marks a certificate authority and -1 sets no limit on the chain length below it.
    check(gnutls_x509_crt_set_basic_constraints(certificate.get(), 1, -1), "constraints");
    check(gnutls_x509_crt_set_key_usage(certificate.get(),
                                        GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN),
          "key usage");
    // Subject and issuer are the same certificate, which makes it a root. Signing comes last
    // because the signature covers the fields set before it.
    check(gnutls_x509_crt_sign2(certificate.get(), certificate.get(), key.get(), GNUTLS_DIG_SHA256,
                                0),
          "self-signature");
    certificatePem_ = certificate.pem();
    keyPem_ = key.pem();

    GError* error = nullptr;
    gchar* directory = g_dir_make_tmp("vorn-test-ca-XXXXXX", &error);
    if (directory == nullptr) {
        fail("temporary folder", error);
    }
    directory_ = directory;
    g_free(directory);
    caFile_ = directory_ + "/ca.pem";
    if (!g_file_set_contents(caFile_.c_str(), certificatePem_.c_str(),
                             static_cast<gssize>(certificatePem_.size()), &error)) {
        // A constructor that throws gets no destructor call, so the folder must be removed here.
        g_rmdir(directory_.c_str());
        fail("writing the CA file", error);
    }
}

TestCertificateAuthority::~TestCertificateAuthority() {
    // The file goes first, since g_rmdir removes only an empty folder.
    g_remove(caFile_.c_str());
    g_rmdir(directory_.c_str());
}

GObjectPtr<GTlsCertificate> TestCertificateAuthority::issueServerCertificate() const {
    Certificate authority;
    authority.importPem(certificatePem_);
    PrivateKey authorityKey;
    authorityKey.importPem(keyPem_);

    PrivateKey key;
    PrivateKey::generate(key);
    Certificate certificate;
    describe(certificate, key, "127.0.0.1");
    gnutls_x509_crt_t crt = certificate.get();
    // 0 marks an end certificate, which may not sign others.
    check(gnutls_x509_crt_set_basic_constraints(crt, 0, -1), "constraints");
    check(gnutls_x509_crt_set_key_usage(crt, GNUTLS_KEY_DIGITAL_SIGNATURE), "key usage");
    check(gnutls_x509_crt_set_key_purpose_oid(crt, GNUTLS_KP_TLS_WWW_SERVER, 0), "purpose");
    const std::string host = "localhost";
    check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_DNSNAME, host.data(),
                                               static_cast<unsigned>(host.size()),
                                               GNUTLS_FSAN_APPEND),
          "host name");
    // Clients compare the address they dial with the alternative names, and an IP entry holds the
    // four raw bytes, not text. Appending keeps the localhost entry already set.
    const std::array<unsigned char, 4> loopback{127, 0, 0, 1};
    check(gnutls_x509_crt_set_subject_alt_name(crt, GNUTLS_SAN_IPADDRESS, loopback.data(),
                                               loopback.size(), GNUTLS_FSAN_APPEND),
          "address");
    // Equals the root's own subject key id, as both come from keyId over the same public key; this
    // lets a verifier match the certificate to its issuer.
    const std::vector<unsigned char> authorityId = authority.keyId();
    check(gnutls_x509_crt_set_authority_key_id(crt, authorityId.data(), authorityId.size()),
          "authority key id");
    check(gnutls_x509_crt_sign2(crt, authority.get(), authorityKey.get(), GNUTLS_DIG_SHA256, 0),
          "signature");

    // GLib reads the certificate and its private key from one PEM text; a server needs both for
    // the handshake. The -1 below means the text is zero-terminated.
    const std::string pem = certificate.pem() + key.pem();
    GError* error = nullptr;
    GTlsCertificate* tls = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
    if (tls == nullptr) {
        fail("loading into GLib", error);
    }
    return GObjectPtr<GTlsCertificate>(tls);
}

}  // namespace vorn::test_service
