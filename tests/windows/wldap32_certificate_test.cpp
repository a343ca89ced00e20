// The layer's own judgement of a server's certificate, through the system's certificate
// chains and stores: the certificate of the private slapd of the fixture's tls role (a DER
// file that scripts/test-windows names in DSVALCPY_WLDAP32_SERVER_CERTIFICATE), which names
// localhost and was signed by a CA of its own. DSVALCPY_WLDAP32_CA_TRUSTED says whether the
// run's wine prefix trusts that CA ("yes": trust_certificate.exe put it into the prefix's
// root store) or not ("no").

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ldap/wldap32/server_certificate.h"

namespace dsvalcpy::ldap::wldap32 {
namespace {

struct HostCase {
  const wchar_t* host;
  bool named;  // the certificate names it
};

const HostCase kHosts[] = {
    {L"localhost", true},  {L"LOCALHOST", true},  // names are compared without regard to case
    {L"127.0.0.1", false}, {L"other.localhost", false}, {L"localhost.", false},
};

TEST(Wldap32CertificateTest, AServerIsProvedByATrustedChainThatNamesIt) {
  const char* file = std::getenv("DSVALCPY_WLDAP32_SERVER_CERTIFICATE");
  const char* trusted = std::getenv("DSVALCPY_WLDAP32_CA_TRUSTED");
  if (file == nullptr || trusted == nullptr) {
    GTEST_SKIP() << "DSVALCPY_WLDAP32_SERVER_CERTIFICATE and DSVALCPY_WLDAP32_CA_TRUSTED name no "
                    "certificate";
  }
  const bool caTrusted = std::string(trusted) == "yes";
  std::ifstream in(file, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty()) << file;
  PCCERT_CONTEXT certificate = CertCreateCertificateContext(X509_ASN_ENCODING, bytes.data(),
                                                            static_cast<DWORD>(bytes.size()));
  ASSERT_NE(certificate, nullptr) << GetLastError();
  for (const HostCase& c : kHosts) {
    EXPECT_EQ(CertificateProvesHost(certificate, c.host), caTrusted && c.named)
        << testing::PrintToString(std::wstring(c.host));
  }
  CertFreeCertificateContext(certificate);
}

}  // namespace
}  // namespace dsvalcpy::ldap::wldap32
