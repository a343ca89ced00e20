#include "ldap/wldap32/server_certificate.h"

#include <string>

namespace dsvalcpy::ldap::wldap32 {
namespace {

// The system's client hands the callback a pointer to the certificate's context, though the
// header declares the context itself, and leaves the context to the callback to free.
BOOLEAN __cdecl JudgeServerCertificate(LDAP* connection, PCCERT_CONTEXT given) {
  auto* handed = reinterpret_cast<const PCCERT_CONTEXT*>(given);
  PCCERT_CONTEXT certificate = handed != nullptr ? *handed : nullptr;
  if (certificate == nullptr) return FALSE;
  // The host as the connection was opened to it: the name the certificate must hold.
  PWCHAR host = nullptr;
  const bool proved = ldap_get_optionW(connection, LDAP_OPT_HOST_NAME, &host) == LDAP_SUCCESS &&
                      host != nullptr && CertificateProvesHost(certificate, host);
  CertFreeCertificateContext(certificate);
  return proved ? TRUE : FALSE;
}

}  // namespace

bool CertificateProvesHost(PCCERT_CONTEXT certificate, std::wstring_view host) {
  std::wstring name(host);
  char serverAuthentication[] = szOID_PKIX_KP_SERVER_AUTH;
  LPSTR usages[] = {serverAuthentication};
  CERT_CHAIN_PARA chainPara{};
  chainPara.cbSize = sizeof chainPara;
  chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  // The chain through the certificates the server sent with it, up to a trusted root.
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainPara,
                               0, nullptr, &chain)) {
    return false;
  }
  // Every certificate on the chain valid for the use, the last one trusted. The policy below
  // checks this too where the system's policy is complete; wine's passes a chain that ends
  // below any trusted certificate.
  if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) {
    CertFreeCertificateChain(chain);
    return false;
  }
  // The chain's trust and the name, as the system judges a TLS server.
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = name.data();
  CERT_CHAIN_POLICY_PARA policyPara{};
  policyPara.cbSize = sizeof policyPara;
  policyPara.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  const bool checked =
      CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &status) != FALSE;
  CertFreeCertificateChain(chain);
  return checked && status.dwError == 0;
}

bool DemandServerCertificate(LDAP* connection) {
  VERIFYSERVERCERT* judge = &JudgeServerCertificate;
  return ldap_set_optionW(connection, LDAP_OPT_SERVER_CERTIFICATE,
                          reinterpret_cast<void*>(judge)) == LDAP_SUCCESS;
}

}  // namespace dsvalcpy::ldap::wldap32
