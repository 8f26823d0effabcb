#pragma once

// A certificate authority made at test time, so no key is ever committed: it writes its own
// certificate to a private temporary PEM file (the file a test hands to the HTTP client it
// builds) and issues server certificates for 127.0.0.1 and localhost.
#include <gio/gio.h>

#include <string>

#include "app/core/gobject_ptr.h"

namespace vorn::test_service {

using core::GObjectPtr;

class TestCertificateAuthority {
  public:
    explicit TestCertificateAuthority(const std::string& commonName = "Vorn test authority");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // PEM file holding only this authority's certificate; removed with the authority.
    [[nodiscard]] const std::string& caFile() const { return caFile_; }

    // A fresh key and a certificate for 127.0.0.1 and localhost signed by this authority.
    [[nodiscard]] GObjectPtr<GTlsCertificate> issueServerCertificate() const;

  private:
    std::string certificatePem_;
    std::string keyPem_;
    std::string directory_;
    std::string caFile_;
};

}  // namespace vorn::test_service
