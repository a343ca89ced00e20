#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ldap/ldap_client.h"

// The system's connection handle (winldap.h's LDAP), kept out of this header so that the
// layers above never see the system's headers.
struct ldap;
struct ldapmsg;

namespace dsvalcpy::ldap::wldap32 {

// One connection through the system's LDAP client (wldap32), over its wide-character calls:
// DNs, filters and attribute names are UTF-8 here and UTF-16 there, values go byte for
// byte as berval. The system's client waits on its own for nothing that this class does not
// bound: every answer is awaited with ldap_result and the connection's limit, and an answer
// that does not come in time is abandoned.
class Wldap32Client final : public LdapClient {
 public:
  // Takes `connection` over (unbound when the object goes). `secure`: the connection begins
  // with TLS (ldaps://). `unproven`: nothing on `connection` can prove a server by its
  // certificate where that is demanded, so that StartTLS is refused.
  Wldap32Client(::ldap* connection, std::chrono::seconds timeLimit, bool secure, bool unproven);
  ~Wldap32Client() override;
  Wldap32Client(const Wldap32Client&) = delete;
  Wldap32Client& operator=(const Wldap32Client&) = delete;

  [[nodiscard]] int Connect(int& localSocket) override;
  [[nodiscard]] int StartTls() override;
  [[nodiscard]] int SimpleBind(const std::string& dn, std::string_view password) override;
  [[nodiscard]] int ExternalBind() override;
  [[nodiscard]] int SearchBase(const std::string& dn, const std::string& filter,
                               const std::vector<std::string>& attributes,
                               std::vector<ReturnedEntry>& entries) override;
  [[nodiscard]] int Modify(const std::string& dn, const std::vector<ModifyChange>& changes,
                           const std::vector<Control>& controls,
                           std::vector<Control>& answerControls) override;
  [[nodiscard]] bool TimeRanOut() const override { return timeRanOut_; }

 private:
  // Connects unless connected: the system's client would otherwise connect on the first
  // operation, with no limit of its own. The result.
  [[nodiscard]] int Connected();
  // Waits at most the limit for the whole answer to the request `messageId`; abandons the
  // request when it does not come. 0 and the answer (which the caller frees), or the code.
  [[nodiscard]] int Await(std::uint32_t messageId, ldapmsg*& answer);
  // The result an answer carries, and its controls when `answerControls` is given.
  [[nodiscard]] int ResultOf(ldapmsg* answer, std::vector<Control>* answerControls);
  // The code of the connection's last failure.
  [[nodiscard]] int LastError();

  ::ldap* connection_;
  std::chrono::seconds timeLimit_;
  bool secure_;
  bool unproven_;
  bool connected_ = false;
  bool timeRanOut_ = false;
};

// OpenClient (ldap_client.h) without the platform's objects, which this client needs
// neither of: the system's client reads no configuration file of its own, and it waits on
// its sockets itself.
[[nodiscard]] ResultCode OpenClient(const ClientRequest& request,
                                    std::unique_ptr<LdapClient>& client);

}  // namespace dsvalcpy::ldap::wldap32
