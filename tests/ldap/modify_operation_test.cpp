// What a modify sends through the LDAP client and how it reads the stamp from the answer,
// against a client that records the request: the controls' values must be the bytes that
// libldap encodes for them (the oracle here), so every system sends what this one sent.

#include "ldap/modify_operation.h"

#include <gtest/gtest.h>
#include <lber.h>
#include <ldap.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/recording_ldap_client.h"

namespace dsvalcpy::ldap {
namespace {

using fakes::RecordingLdapClient;

// Runs SendModify against a client that answers from a table, then compares the recorded request
// with the expected one as text. The expected control values are made by libldap while the table
// is built, and both sides pass through the same hex writer, so a wrong byte shows up in the
// printed difference. The answers are also encoded with liblber, which lets the reading of the
// stamp be tested without a server. Each case has its own client and makes one call.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

// Takes over `value`, which must not be null or used afterwards; the bytes are copied before it is
// freed.
std::string Copied(berval* value) {
  std::string bytes(value->bv_val, value->bv_len);
  ber_bvfree(value);
  return bytes;
}

// libldap's assertion control value for (entryCSN=stamp), every byte of the stamp escaped.
std::string LibldapAssertionValue(std::string_view stamp) {
  // The handle serves the encoder alone, and nothing connects to the port. The checks here are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  LDAP* handle = nullptr;
  EXPECT_EQ(ldap_initialize(&handle, "ldap://127.0.0.1:1/"), LDAP_SUCCESS);
  std::string filter = "(entryCSN=";
  // Escaping turns "*" into "\2a" and a zero byte into "\00", so the filter has no raw zero byte
  // to end it early when it is passed as a C string.
  for (const char c : stamp) filter += "\\" + Hex(std::string_view(&c, 1));
  filter += ")";
  berval value{0, nullptr};
  EXPECT_EQ(ldap_create_assertion_control_value(handle, filter.data(), &value), LDAP_SUCCESS);
  std::string bytes(value.bv_val, value.bv_len);
  ldap_memfree(value.bv_val);
  ldap_unbind_ext_s(handle, nullptr, nullptr);
  return bytes;
}

// libldap's post-read request value for the one attribute `type`.
std::string LibldapPostReadRequest(const char* type) {
  BerElement* ber = ber_alloc_t(LBER_USE_DER);
  berval* value = nullptr;
  EXPECT_NE(ber_printf(ber, "{s}", type), -1);
  EXPECT_EQ(ber_flatten(ber, &value), 0);
  // ber_flatten made a copy of its own, so the value outlives the encoder.
  ber_free(ber, 1);
  return Copied(value);
}

// A post-read answer control's value: the entry `dn` with `type`'s values.
Control PostReadAnswer(const std::string& type, const std::vector<std::string>& values) {
  BerElement* ber = ber_alloc_t(LBER_USE_DER);
  const std::string dn = "cn=Rudmer,o=Sample";
  // The format leaves four levels open for the values to follow: the entry, its attribute list,
  // one attribute and its value set. "o" takes a pointer and a length, and the casts matter
  // because variadic arguments are not converted to the type that ber_printf reads.
  EXPECT_NE(ber_printf(ber, "t{o{{o[", static_cast<ber_tag_t>(LDAP_RES_SEARCH_ENTRY), dn.data(),
                       static_cast<ber_len_t>(dn.size()), type.data(),
                       static_cast<ber_len_t>(type.size())),
            -1);
  for (const std::string& value : values) {
    EXPECT_NE(ber_printf(ber, "o", value.data(), static_cast<ber_len_t>(value.size())), -1);
  }
  // Closes the value set and the three sequences opened above; the encoding is incomplete until
  // then.
  EXPECT_NE(ber_printf(ber, "]}}}"), -1);
  berval* value = nullptr;
  EXPECT_EQ(ber_flatten(ber, &value), 0);
  ber_free(ber, 1);
  return {"1.3.6.1.1.13.2", false, Copied(value)};
}

// The request as text: the DN, each change, then each control with its value in hex.
std::string Described(const RecordingLdapClient::ModifyRequest& request) {
  std::string text = request.dn + "\n";
  for (const ModifyChange& change : request.changes) {
    // Any kind other than add and replace is shown as "delete".
    text += change.kind == ModifyChange::Kind::kAdd       ? "add "
            : change.kind == ModifyChange::Kind::kReplace ? "replace "
                                                          : "delete ";
    text += change.type + ":";
    for (const std::string& value : change.values) text += " '" + value + "'";
    text += "\n";
  }
  // Controls are listed in the order they were sent, so the expected texts fix that order too:
  // permissive, assertion, post-read. A missing value shows as "none", which tells it from one
  // that is present but empty.
  for (const Control& control : request.controls) {
    text += "control " + control.oid + (control.critical ? " critical" : "") +
            (control.value ? " " + Hex(*control.value) : " none") + "\n";
  }
  return text;
}

const std::string kPermissive = "control 1.2.840.113556.1.4.1413 none\n";
// The assertion has to be critical: a server that does not know the control must then refuse the
// modify instead of making it unchecked.
std::string Assertion(std::string_view stamp) {
  return "control 1.3.6.1.1.12 critical " + Hex(LibldapAssertionValue(stamp)) + "\n";
}
// The post-read control is not critical, so a server without it can still make the change; the
// stamp is then just missing from the answer.
std::string PostRead() {
  return "control 1.3.6.1.1.13.2 " + Hex(LibldapPostReadRequest("entryCSN")) + "\n";
}

TEST(ModifyOperationTest, SendsTheChangesAndControlsAndReadsTheStampAfter) {
  const std::string dn = "cn=Rudmer,o=Sample";
  const std::string stamp = "20250101120000.000001Z#000000#000#000000";
  // A stamp with every byte a filter escapes, long enough for a long-form length.
  const std::string odd = std::string("*()\\") + '\0' + "\x80\xff" + std::string(130, 's');
  using Kind = Modification::Operation;
  struct Case {
    const char* what;
    std::vector<Modification> modifications;
    bool permissive;
    // Empty means that no assertion control is expected in the request.
    std::string assertedStamp;
    // When false, no post-read control is expected and a stamp in the answer is ignored, as the
    // first case shows.
    bool askStamp;
    RecordingLdapClient::ModifyAnswer answer;
    std::string request;
    int result;
    // The stamp expected back: the first value where the answer has several, and empty after a
    // failed modify even if the answer carries one.
    std::string stampAfter;
  };
  const Case cases[] = {
      {"adds without controls",
       {{Kind::kAdd, "title", {"One", "Two"}, false}},
       false,
       "",
       false,
       {ldap_codes::kSuccess, {PostReadAnswer("entryCSN", {stamp})}},
       dn + "\nadd title: 'One' 'Two'\n",
       ldap_codes::kSuccess,
       ""},
      {"permissive adds asking the stamp, the answer's post-read control among others",
       {{Kind::kAdd, "title", {"One"}, false}, {Kind::kAdd, "mail", {"a@b"}, false}},
       true,
       "",
       true,
       {ldap_codes::kSuccess, {{"1.2.3.4", false, "x"}, PostReadAnswer("entryCSN", {stamp})}},
       dn + "\nadd title: 'One'\nadd mail: 'a@b'\n" + kPermissive + PostRead(),
       ldap_codes::kSuccess,
       stamp},
      {"a clear asserting an odd stamp, the stamp's type written in another case",
       {{Kind::kReplace, "title", {}, false}},
       false,
       odd,
       true,
       {ldap_codes::kSuccess, {PostReadAnswer("ENTRYCSN", {stamp, "second"})}},
       dn + "\nreplace title:\n" + Assertion(odd) + PostRead(),
       ldap_codes::kSuccess,
       stamp},
      {"a failed assertion gives no stamp",
       {{Kind::kAdd, "title", {"One"}, false}},
       true,
       stamp,
       true,
       {ldap_codes::kAssertionFailed, {PostReadAnswer("entryCSN", {"later"})}},
       dn + "\nadd title: 'One'\n" + kPermissive + Assertion(stamp) + PostRead(),
       ldap_codes::kAssertionFailed,
       ""},
      {"a post-read entry without the stamp gives none",
       {{Kind::kAdd, "title", {"One"}, false}},
       false,
       "",
       true,
       {ldap_codes::kSuccess, {PostReadAnswer("title", {"One"})}},
       dn + "\nadd title: 'One'\n" + PostRead(),
       ldap_codes::kSuccess,
       ""},
      {"an answer without the post-read control gives none",
       {{Kind::kAdd, "title", {"One"}, false}},
       false,
       "",
       true,
       {ldap_codes::kSuccess, {}},
       dn + "\nadd title: 'One'\n" + PostRead(),
       ldap_codes::kSuccess,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingLdapClient client({}, {c.answer});
    // Starts filled, so the cases that expect no stamp prove that SendModify clears it.
    std::string stampAfter = "left over";
    EXPECT_EQ(SendModify(client, dn, c.modifications, c.permissive, c.assertedStamp, c.askStamp,
                         stampAfter),
              c.result);
    EXPECT_EQ(stampAfter, c.stampAfter);
    // Stops here unless exactly one request was sent, since front() below needs one.
    ASSERT_EQ(client.modifies().size(), 1U);
    EXPECT_EQ(Described(client.modifies().front()), c.request);
    // The stamp has to come from the modify's own answer; a search afterwards could see a later
    // change.
    EXPECT_TRUE(client.searches().empty());
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
