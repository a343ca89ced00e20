#pragma once

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winldap.h>
// clang-format on

#include <string_view>

namespace dsvalcpy::ldap::wldap32 {

// Whether `certificate` proves the server `host`: a chain from it to a certificate the
// system trusts (the user's and the machine's root stores), for server authentication,
// naming `host` (a DNS name, or the address it was connected by) as TLS clients check it.
[[nodiscard]] bool CertificateProvesHost(PCCERT_CONTEXT certificate, std::wstring_view host);

// Has the system's client judge the server's certificate on `connection` by
// CertificateProvesHost, for the host the connection was opened to, instead of by whatever
// it does on its own (which, on some systems, is to take any certificate). False when the
// client refuses the callback.
[[nodiscard]] bool DemandServerCertificate(LDAP* connection);

}  // namespace dsvalcpy::ldap::wldap32
