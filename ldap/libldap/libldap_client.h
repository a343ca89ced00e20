#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ldap/ldap_client.h"

// libldap's connection handle.
struct ldap;

namespace dsvalcpy::ldap::libldap {

class WaitLimit;

// Ends a connection: unbinds and frees the handle.
struct HandleUnbind {
  void operator()(::ldap* handle) const;
};

// One connection through libldap's calls: synchronous ones, but for the modify, whose answer
// is waited for apart so that one that does not come in time can be abandoned. Every wait
// for the server is held to the connection's limit by libldap's own limits and by the
// WaitLimit layer below them.
class LibldapClient final : public LdapClient {
 public:
  LibldapClient(std::unique_ptr<WaitLimit> waitLimit, std::unique_ptr<::ldap, HandleUnbind> handle);
  ~LibldapClient() override;
  LibldapClient(const LibldapClient&) = delete;
  LibldapClient& operator=(const LibldapClient&) = delete;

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
  [[nodiscard]] bool TimeRanOut() const override;

 private:
  // Declared first, so that the handle, which calls into it, goes first.
  std::unique_ptr<WaitLimit> waitLimit_;
  std::unique_ptr<::ldap, HandleUnbind> handle_;
};

}  // namespace dsvalcpy::ldap::libldap
