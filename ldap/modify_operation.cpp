/*
 * Turns planned modifications into one LDAP modify request and passes the client's result code
 * back unchanged. A caller can first probe the server for stamp support, then chain modifies: the
 * stamp read back after one becomes the condition of the next, so a change made in between makes
 * the later one fail. Nothing is kept between calls; the caller carries the stamp.
 */
#include "ldap/modify_operation.h"

#include <algorithm>
#include <optional>

#include "ldap/control_values.h"
#include "ldap/ldap_search.h"

namespace dsvalcpy::ldap {

namespace {

// Whatever is not a replace is sent as an add, so a new operation needs its own case here.
ModifyChange::Kind KindOf(Modification::Operation operation) {
  return operation == Modification::Operation::kReplace ? ModifyChange::Kind::kReplace
                                                        : ModifyChange::Kind::kAdd;
}

// The first value of `attribute` in the entry of the answer's post-read control; empty when
// the control is missing or holds no such value.
std::string PostReadStamp(const std::vector<Control>& answerControls,
                          const std::string& attribute) {
  const auto control =
      std::find_if(answerControls.begin(), answerControls.end(),
                   [](const Control& answer) { return answer.oid == kPostReadOid; });
  if (control == answerControls.end() || !control->value) return {};
  std::vector<std::string> values;
  if (!PostReadValues(*control->value, attribute, values) || values.empty()) return {};
  return values.front();
}

}  // namespace

bool OffersChangeStamps(LdapClient& client, const LdapSchema& schema) {
  // Checked first, as it spares the search when the schema already rules stamps out.
  if (schema.Find(kChangeStamp) == nullptr) return false;
  std::vector<ReturnedEntry> rootDse;
  if (SearchBase(client, "", "(objectClass=*)", {"supportedControl"}, rootDse) !=
          ldap_codes::kSuccess ||
      rootDse.empty()) {
    return false;
  }
  const std::vector<std::string> controls = ValuesOf(rootDse.front(), "supportedControl");
  auto offered = [&controls](const char* oid) {
    return std::find(controls.begin(), controls.end(), oid) != controls.end();
  };
  return offered(kPostReadOid) && offered(kAssertionOid);
}

int SendModify(LdapClient& client, const std::string& dn,
               const std::vector<Modification>& modifications, bool permissive,
               const std::string& assertedStamp, bool askStamp, std::string& stampAfter) {
  // Cleared before `assertedStamp` is read, so the two must be different strings.
  stampAfter.clear();
  std::vector<ModifyChange> changes;
  changes.reserve(modifications.size());
  for (const Modification& modification : modifications) {
    changes.push_back({KindOf(modification.operation), modification.type, modification.values});
  }
  std::vector<Control> controls;
  if (permissive) controls.push_back({kPermissiveModifyOid, false, std::nullopt});
  if (!assertedStamp.empty()) {
    // Critical, so a server that cannot evaluate the assertion must refuse the modify instead of
    // applying it unconditionally; the other two controls may be ignored.
    controls.push_back({kAssertionOid, true, EqualityAssertionValue(kChangeStamp, assertedStamp)});
  }
  if (askStamp) controls.push_back({kPostReadOid, false, PostReadRequestValue({kChangeStamp})});

  std::vector<Control> answerControls;
  const int result = client.Modify(dn, changes, controls, answerControls);
  // A success with an empty stamp still means the modify was applied.
  if (result == ldap_codes::kSuccess && askStamp) {
    stampAfter = PostReadStamp(answerControls, kChangeStamp);
  }
  return result;
}

int ReplaceValue(LdapClient& client, const std::string& dn, const std::string& attribute,
                 std::string_view bytes) {
  // Empty `bytes` still send one zero-length value; a replace with no values would delete the
  // attribute.
  const std::vector<ModifyChange> replace{
      {ModifyChange::Kind::kReplace, attribute, {std::string(bytes)}}};
  std::vector<Control> answerControls;
  return client.Modify(dn, replace, {}, answerControls);
}

}  // namespace dsvalcpy::ldap
