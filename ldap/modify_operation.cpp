#include "ldap/modify_operation.h"

#include <algorithm>
#include <memory>

#include "directory/ascii_case.h"
#include "ldap/ldap_search.h"

namespace dsvalcpy::ldap {

namespace {

constexpr const char* kPermissiveModifyOid = "1.2.840.113556.1.4.1413";

int OperationOf(Modification::Operation operation) {
  return operation == Modification::Operation::kReplace ? LDAP_MOD_REPLACE : LDAP_MOD_ADD;
}

// The BER value of a post-read control asking for one attribute (RFC 4527: a sequence of
// attribute descriptions).
bool PostReadValue(const std::string& attribute, berval*& value) {
  BerElement* ber = ber_alloc_t(LBER_USE_DER);
  if (ber == nullptr) return false;
  const bool encoded =
      ber_printf(ber, "{s}", attribute.c_str()) != -1 && ber_flatten(ber, &value) == 0;
  ber_free(ber, 1);
  return encoded;
}

// The first value of `attribute` in a post-read response control's entry; empty when the
// control is missing or holds no such value.
std::string PostReadStamp(LDAPControl** controls, const std::string& attribute) {
  LDAPControl* control = ldap_control_find(LDAP_CONTROL_POST_READ, controls, nullptr);
  if (control == nullptr) return {};
  BerElement* ber = ber_init(&control->ldctl_value);
  if (ber == nullptr) return {};
  std::string stamp;
  berval dn{0, nullptr};
  if (ber_scanf(ber, "{m{", &dn) != LBER_ERROR) {
    berval type{0, nullptr};
    while (stamp.empty() && ber_scanf(ber, "{m", &type) != LBER_ERROR) {
      BerVarray values = nullptr;
      if (ber_scanf(ber, "[W]}", &values) == LBER_ERROR) break;
      if (values != nullptr && values[0].bv_val != nullptr &&
          directory::AsciiEqualFold(std::string_view(type.bv_val, type.bv_len), attribute)) {
        stamp.assign(values[0].bv_val, values[0].bv_len);
      }
      ber_bvarray_free(values);
    }
  }
  ber_free(ber, 1);
  return stamp;
}

// `text` as the value of an equality filter (RFC 4515 escapes).
std::string FilterValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '*' || c == '(' || c == ')' || c == '\\' || byte == 0 || byte >= 0x80) {
      escaped += '\\';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

bool OffersChangeStamps(LDAP* connection, const LdapSchema& schema) {
  if (schema.Find(kChangeStamp) == nullptr) return false;
  Message rootDse;
  if (SearchBase(connection, "", "(objectClass=*)", {"supportedControl"}, rootDse) !=
      LDAP_SUCCESS) {
    return false;
  }
  LDAPMessage* entry = rootDse ? ldap_first_entry(connection, rootDse.get()) : nullptr;
  if (entry == nullptr) return false;
  const std::vector<std::string> controls = ValuesOf(connection, entry, "supportedControl");
  auto offered = [&controls](const char* oid) {
    return std::find(controls.begin(), controls.end(), oid) != controls.end();
  };
  return offered(LDAP_CONTROL_POST_READ) && offered(LDAP_CONTROL_ASSERT);
}

int SendModify(LDAP* connection, const std::string& dn, std::vector<Modification>& modifications,
               bool permissive, const std::string& assertedStamp, bool askStamp,
               std::string& stampAfter) {
  stampAfter.clear();
  std::vector<std::vector<berval>> values(modifications.size());
  std::vector<std::vector<berval*>> valuePointers(modifications.size());
  std::vector<LDAPMod> mods(modifications.size());
  std::vector<LDAPMod*> modPointers;
  for (std::size_t i = 0; i < modifications.size(); ++i) {
    for (std::string& value : modifications[i].values) {
      values[i].push_back(berval{value.size(), value.data()});
    }
    for (berval& value : values[i]) valuePointers[i].push_back(&value);
    valuePointers[i].push_back(nullptr);
    mods[i].mod_op = OperationOf(modifications[i].operation) | LDAP_MOD_BVALUES;
    mods[i].mod_type = modifications[i].type.data();
    mods[i].mod_bvalues = valuePointers[i].data();
    modPointers.push_back(&mods[i]);
  }
  modPointers.push_back(nullptr);

  std::vector<LDAPControl*> controls;
  std::string permissiveOid = kPermissiveModifyOid;
  LDAPControl permissiveControl{permissiveOid.data(), berval{0, nullptr}, 0};
  if (permissive) controls.push_back(&permissiveControl);

  std::string assertOid = LDAP_CONTROL_ASSERT;
  LDAPControl assertControl{assertOid.data(), berval{0, nullptr}, 1};
  std::unique_ptr<char, void (*)(void*)> assertValue(nullptr, ldap_memfree);
  if (!assertedStamp.empty()) {
    std::string filter = "(" + std::string(kChangeStamp) + "=" + FilterValue(assertedStamp) + ")";
    if (ldap_create_assertion_control_value(connection, filter.data(),
                                            &assertControl.ldctl_value) != LDAP_SUCCESS) {
      return LDAP_ASSERTION_FAILED;  // then the whole list goes without the assertion
    }
    assertValue.reset(assertControl.ldctl_value.bv_val);
    controls.push_back(&assertControl);
  }

  std::string postReadOid = LDAP_CONTROL_POST_READ;
  LDAPControl postReadControl{postReadOid.data(), berval{0, nullptr}, 0};
  berval* postReadValue = nullptr;
  const bool stamped = askStamp && PostReadValue(kChangeStamp, postReadValue);
  std::unique_ptr<berval, void (*)(berval*)> postReadHeld(postReadValue, ber_bvfree);
  if (stamped) {
    postReadControl.ldctl_value = *postReadValue;
    controls.push_back(&postReadControl);
  }
  controls.push_back(nullptr);

  int messageId = 0;
  int result =
      ldap_modify_ext(connection, dn.c_str(), modPointers.data(),
                      controls.size() > 1 ? controls.data() : nullptr, nullptr, &messageId);
  if (result != LDAP_SUCCESS) return result;
  LDAPMessage* raw = nullptr;
  // Without a time of its own the wait is the connection's limit (LDAP_OPT_TIMEOUT).
  const int received = ldap_result(connection, messageId, LDAP_MSG_ALL, nullptr, &raw);
  if (received <= 0 || raw == nullptr) {
    ldap_msgfree(raw);
    if (received == 0) {
      // No answer in time: the server is asked to drop the modify rather than apply it later.
      static_cast<void>(ldap_abandon_ext(connection, messageId, nullptr, nullptr));
      return LDAP_TIMEOUT;
    }
    ldap_get_option(connection, LDAP_OPT_RESULT_CODE, &result);
    return result == LDAP_SUCCESS ? LDAP_OTHER : result;
  }
  LDAPControl** replyControls = nullptr;
  const int parsed =
      ldap_parse_result(connection, raw, &result, nullptr, nullptr, nullptr, &replyControls, 1);
  if (parsed != LDAP_SUCCESS) result = parsed;
  if (result == LDAP_SUCCESS && stamped) stampAfter = PostReadStamp(replyControls, kChangeStamp);
  ldap_controls_free(replyControls);
  return result;
}

int ReplaceValue(LDAP* connection, const std::string& dn, const std::string& attribute,
                 std::string_view bytes) {
  std::string type = attribute;
  std::string copy(bytes);
  berval value{copy.size(), copy.data()};
  berval* values[] = {&value, nullptr};
  LDAPMod replace{};
  replace.mod_op = LDAP_MOD_REPLACE | LDAP_MOD_BVALUES;
  replace.mod_type = type.data();
  replace.mod_bvalues = values;
  LDAPMod* mods[] = {&replace, nullptr};
  return ldap_modify_ext_s(connection, dn.c_str(), mods, nullptr, nullptr);
}

}  // namespace dsvalcpy::ldap
