// How the tree reads an entry from a client's answers: which attributes it keeps, and a large
// attribute followed part by part, against a client that scripts the answers.

#include "ldap/entry_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ldap/ldap_result_codes.h"
#include "tests/fakes/recording_ldap_client.h"

namespace dsvalcpy::ldap {
namespace {

using fakes::RecordingLdapClient;
using Answer = RecordingLdapClient::SearchAnswer;
using Values = std::map<std::string, std::vector<std::string>>;

// Each read asks for this name. The first case answers with CN=Group,O=Sample, which differs only
// in case and so is accepted as the same entry, while cn=Other,o=Sample is refused.
const std::string kDn = "cn=Group,o=Sample";

// The answer of one entry `dn` with `attributes`.
Answer Entry(const std::string& dn, std::vector<ReturnedAttribute> attributes) {
  // Always success with exactly one entry; cases that need another result code, no entry or two
  // entries spell out the braces themselves.
  return {ldap_codes::kSuccess, {{dn, std::move(attributes)}}};
}

TEST(EntryReaderTest, KeepsTheSchemasTypesAndFollowsPartsOfALargeAttribute) {
  // Only these two types are known here, which is what makes "mystery" in the first case an
  // unknown type to be dropped.
  const LdapSchema schema = LdapSchema::FromAttributeTypes(
      {"( 2.5.4.12 NAME 'title' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
       "( 2.5.4.31 NAME 'member' SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 )"},
      {});
  struct Case {
    const char* what;
    std::vector<std::string> attributes;
    // One answer per expected search, in the order the searches are made.
    std::vector<Answer> answers;
    ResultCode code;
    std::string dn;
    Values values;
    // An empty attribute list is expected to go out as "1.1", LDAP's way of asking for no
    // attributes.
    std::vector<std::string> asked;  // each search's attributes, joined by commas
  };
  // In the part by part case, member;range=0-1 ends at index 1, so the next search asks for 2-*.
  // The server may send less than asked: it returns 2-3, so 4-* follows, and the * in the answer's
  // own range ends the loop. The title repeated in the last answer does not add a second "One".
  const Case cases[] = {
      {"values in the answer's order; options and unknown types left out",
       {"title", "member"},
       {Entry("CN=Group,O=Sample", {{"TITLE", {"Two", "One"}},
                                    {"title;lang-de", {"Zwei"}},
                                    {"mystery", {"?"}},
                                    {"member", {"cn=A", "cn=B"}}})},
       directory::kSuccess,
       "CN=Group,O=Sample",
       {{"title", {"Two", "One"}}, {"member", {"cn=A", "cn=B"}}},
       {"title,member"}},
      {"no attributes asked: only whether the entry is there",
       {},
       {Entry(kDn, {})},
       directory::kSuccess,
       kDn,
       {},
       {"1.1"}},
      {"a large attribute part by part",
       {"member"},
       {Entry(kDn, {{"title", {"One"}}, {"member;range=0-1", {"cn=A", "cn=B"}}}),
        Entry(kDn, {{"member;range=2-3", {"cn=C", "cn=D"}}}),
        Entry(kDn, {{"title", {"One"}}, {"member;range=4-*", {"cn=E"}}})},
       directory::kSuccess,
       kDn,
       {{"title", {"One"}}, {"member", {"cn=A", "cn=B", "cn=C", "cn=D", "cn=E"}}},
       {"member", "member;range=2-*", "member;range=4-*"}},
      {"a part that is another entry's",
       {"member"},
       {Entry(kDn, {{"member;range=0-1", {"cn=A", "cn=B"}}}),
        Entry("cn=Other,o=Sample", {{"member;range=2-*", {"cn=C"}}})},
       ldap::kLdapWrongEntry,
       kDn,
       {},
       {"member", "member;range=2-*"}},
      {"a part that does not come",
       {"member"},
       {Entry(kDn, {{"member;range=0-1", {"cn=A", "cn=B"}}}), Entry(kDn, {{"member", {"cn=C"}}})},
       directory::kReplyIncomplete,
       kDn,
       {},
       {"member", "member;range=2-*"}},
      {"a part's search refused",
       {"member"},
       {Entry(kDn, {{"member;range=0-1", {"cn=A", "cn=B"}}}), {ldap_codes::kBusy, {}}},
       ldap::kLdapBusy,
       kDn,
       {},
       {"member", "member;range=2-*"}},
      {"two entries",
       {"title"},
       {{ldap_codes::kSuccess, {{kDn, {{"title", {"One"}}}}, {kDn, {{"title", {"Two"}}}}}}},
       ldap::kLdapWrongEntry,
       "",
       {},
       {"title"}},
      {"another entry",
       {"title"},
       {Entry("cn=Other,o=Sample", {{"title", {"One"}}})},
       ldap::kLdapWrongEntry,
       "",
       {},
       {"title"}},
      {"no entry",
       {"title"},
       {{ldap_codes::kSuccess, {}}},
       directory::kNoSuchObject,
       "",
       {},
       {"title"}},
      {"a search a size limit cut short",
       {"title"},
       {{ldap_codes::kSizeLimitExceeded, {{kDn, {{"title", {"One"}}}}}}},
       directory::kReplyIncomplete,
       "",
       {},
       {"title"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new client for each case, so the searches recorded below belong to this case alone.
    RecordingLdapClient client(c.answers, {});
    EntryValues entry;
    EXPECT_EQ(ReadEntry(client, schema, kDn, c.attributes, entry), c.code);
    // On failure only the code and the searches made are compared, not what the entry holds.
    if (c.code == directory::kSuccess) {
      EXPECT_EQ(entry.dn, c.dn);
      // Values must match in order, and an attribute that should have been left out fails the
      // comparison too.
      EXPECT_EQ(entry.values, c.values);
    }
    std::vector<std::string> asked;
    for (const RecordingLdapClient::SearchRequest& search : client.searches()) {
      EXPECT_EQ(search.dn, kDn);
      // This filter matches any entry, so the name alone decides what is found.
      EXPECT_EQ(search.filter, "(objectClass=*)");
      std::string joined;
      for (const std::string& attribute : search.attributes) {
        joined += (joined.empty() ? "" : ",") + attribute;
      }
      asked.push_back(joined);
    }
    // Compares number and order as well, so a needless further search after a refusal or the last
    // part fails the case.
    EXPECT_EQ(asked, c.asked);
    // Reading must never change the directory.
    EXPECT_TRUE(client.modifies().empty());
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
