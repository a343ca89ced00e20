/*
 * Plays back scripted results by position: the number of requests recorded so far is the index of
 * the next answer, so record and script stay in step. Searches and modifies are counted apart, so
 * neither uses up the other's answers.
 */
#include "tests/fakes/recording_ldap_client.h"

#include <utility>

namespace dsvalcpy::fakes {

namespace codes = ldap::ldap_codes;

RecordingLdapClient::RecordingLdapClient(std::vector<SearchAnswer> searchAnswers,
                                         std::vector<ModifyAnswer> modifyAnswers)
    : searchAnswers_(std::move(searchAnswers)), modifyAnswers_(std::move(modifyAnswers)) {}

int RecordingLdapClient::Connect(int& localSocket) {
  localSocket = -1;
  return codes::kNotSupported;
}

int RecordingLdapClient::StartTls() { return codes::kNotSupported; }

int RecordingLdapClient::SimpleBind(const std::string& /*dn*/, std::string_view /*password*/) {
  return codes::kNotSupported;
}

int RecordingLdapClient::ExternalBind() { return codes::kNotSupported; }

int RecordingLdapClient::SearchBase(const std::string& dn, const std::string& filter,
                                    const std::vector<std::string>& attributes,
                                    std::vector<ldap::ReturnedEntry>& entries) {
  // Cleared first, so a search without an answer does not leave the caller with entries from an
  // earlier one.
  entries.clear();
  // Taken before the push, so the first search reads answer 0. A request beyond the script is
  // still recorded.
  const std::size_t asked = searches_.size();
  searches_.push_back({dn, filter, attributes});
  if (asked >= searchAnswers_.size()) return codes::kLocalError;
  entries = searchAnswers_[asked].entries;
  return searchAnswers_[asked].result;
}

int RecordingLdapClient::Modify(const std::string& dn,
                                const std::vector<ldap::ModifyChange>& changes,
                                const std::vector<ldap::Control>& controls,
                                std::vector<ldap::Control>& answerControls) {
  answerControls.clear();
  const std::size_t asked = modifies_.size();
  modifies_.push_back({dn, changes, controls});
  if (asked >= modifyAnswers_.size()) return codes::kLocalError;
  // Controls are handed out even when the scripted result is an error.
  answerControls = modifyAnswers_[asked].controls;
  return modifyAnswers_[asked].result;
}

}  // namespace dsvalcpy::fakes
