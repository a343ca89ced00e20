#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ldap/ldap_client.h"

namespace dsvalcpy::fakes {

// An LDAP client without a server: it answers each search and each modify with the next
// answer scripted for it, in order, and records every request, so that a test sees exactly
// what the tree asked for and how it read the answers. A request with no answer left gets
// ldap_codes::kLocalError. It opens no connection: Connect, StartTls and the binds give
// ldap_codes::kNotSupported.
class RecordingLdapClient final : public ldap::LdapClient {
 public:
  struct SearchAnswer {
    int result = ldap::ldap_codes::kSuccess;
    std::vector<ldap::ReturnedEntry> entries;
  };
  struct ModifyAnswer {
    int result = ldap::ldap_codes::kSuccess;
    std::vector<ldap::Control> controls;
  };
  struct SearchRequest {
    std::string dn;
    std::string filter;
    std::vector<std::string> attributes;
  };
  struct ModifyRequest {
    std::string dn;
    std::vector<ldap::ModifyChange> changes;
    std::vector<ldap::Control> controls;
  };

  RecordingLdapClient(std::vector<SearchAnswer> searchAnswers,
                      std::vector<ModifyAnswer> modifyAnswers);

  [[nodiscard]] const std::vector<SearchRequest>& searches() const { return searches_; }
  [[nodiscard]] const std::vector<ModifyRequest>& modifies() const { return modifies_; }

  [[nodiscard]] int Connect(int& localSocket) override;
  [[nodiscard]] int StartTls() override;
  [[nodiscard]] int SimpleBind(const std::string& dn, std::string_view password) override;
  [[nodiscard]] int ExternalBind() override;
  [[nodiscard]] int SearchBase(const std::string& dn, const std::string& filter,
                               const std::vector<std::string>& attributes,
                               std::vector<ldap::ReturnedEntry>& entries) override;
  [[nodiscard]] int Modify(const std::string& dn, const std::vector<ldap::ModifyChange>& changes,
                           const std::vector<ldap::Control>& controls,
                           std::vector<ldap::Control>& answerControls) override;
  [[nodiscard]] bool TimeRanOut() const override { return false; }

 private:
  std::vector<SearchAnswer> searchAnswers_;
  std::vector<ModifyAnswer> modifyAnswers_;
  std::vector<SearchRequest> searches_;
  std::vector<ModifyRequest> modifies_;
};

}  // namespace dsvalcpy::fakes
