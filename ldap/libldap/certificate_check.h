#pragma once

namespace dsvalcpy::ldap::libldap {

// Makes every TLS connection opened after it check the server's certificate fully, whatever
// the LDAP client configuration says: the certificate must be signed by a trusted CA and
// name the host ("demand"); a configuration that allows less (TLS_REQCERT never, allow or
// try; TLS_REQSAN never, which skips the name) is overridden, not followed. The other TLS
// settings (the CA to trust, client certificates, ciphers) stay the configuration's. For a
// connection that will carry a password; an anonymous one keeps the configuration's checks.
// False when the TLS settings give no usable context (a CA file that cannot be read, say).
//
// Overriding is chosen over refusing such a configuration: the check is then made by the
// TLS context the connection actually uses, built after the override, however the weaker
// setting came about (a file, a variable, a context made earlier in the process); a
// refusal would rest on reading the setting back and trusting that the context agrees.
[[nodiscard]] bool DemandServerCertificates();

}  // namespace dsvalcpy::ldap::libldap
