// Attribute types read from subschema descriptions as a server writes them.

#include "ldap/ldap_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/syntax_ids.h"

namespace dsvalcpy::ldap {
namespace {

const std::vector<std::string> kDescriptions = {
    "( 2.5.4.41 NAME 'name' EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{32768} )",
    "( 2.5.4.3 NAME ( 'cn' 'commonName' ) DESC 'common name' SUP name )",
    "( 2.5.4.12 NAME 'title' SUP name )",
    "( 2.5.4.20 NAME 'telephoneNumber' EQUALITY telephoneNumberMatch "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.50{32} )",
    "( 2.5.4.23 NAME 'facsimileTelephoneNumber' SYNTAX 1.3.6.1.4.1.1466.115.121.1.22 )",
    "( 2.5.4.49 NAME 'distinguishedName' EQUALITY distinguishedNameMatch "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 )",
    "( 2.5.4.31 NAME 'member' SUP distinguishedName )",
    "( 0.9.2342.19200300.100.1.3 NAME ( 'mail' 'rfc822Mailbox' ) EQUALITY caseIgnoreIA5Match "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.26{256} )",
    "( 1.3.6.1.1.1.1.3 NAME 'homeDirectory' EQUALITY caseExactIA5Match "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.26 SINGLE-VALUE )",
    "( 1.3.6.1.1.1.1.0 NAME 'uidNumber' EQUALITY integerMatch "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )",
    "( 0.9.2342.19200300.100.1.55 NAME 'audio' SYNTAX 1.3.6.1.4.1.1466.115.121.1.4{250000} )",
    "( 2.25.1.1 NAME 'loginScript' EQUALITY octetStringMatch "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 SINGLE-VALUE )",
    "( 2.5.18.1 NAME 'createTimestamp' EQUALITY generalizedTimeMatch "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.24 SINGLE-VALUE NO-USER-MODIFICATION "
    "USAGE directoryOperation )",
    "( 1.3.6.1.1.16.4 NAME 'entryUUID' SYNTAX 1.3.6.1.1.16.1 SINGLE-VALUE )",
    // A type whose own equality rule is case-exact, under a case-ignore supertype.
    "( 2.25.1.2 NAME 'exactTitle' SUP name EQUALITY caseExactMatch )",
    // SUP in a circle names no syntax anywhere.
    "( 2.25.1.3 NAME 'roundA' SUP roundB )",
    "( 2.25.1.4 NAME 'roundB' SUP roundA )",
    "( 2.25.1.5 )",
    "this is no description",
};

struct Case {
  const char* lookup;
  const char* name;
  std::uint32_t syntaxId;
};

TEST(LdapSchemaTest, TypesTakeSyntaxAndSpellingFromTheSchema) {
  const LdapSchema schema = LdapSchema::FromAttributeTypes(kDescriptions, {"loginScript"});
  const Case cases[] = {
      {"name", "name", client::kSyntaxCaseIgnoreString},
      {"TITLE", "title", client::kSyntaxCaseIgnoreString},
      {"commonName", "cn", client::kSyntaxCaseIgnoreString},
      {"2.5.4.3", "cn", client::kSyntaxCaseIgnoreString},
      {"telephonenumber", "telephoneNumber", client::kSyntaxTelephoneNumber},
      {"facsimileTelephoneNumber", "facsimileTelephoneNumber", client::kSyntaxTelephoneNumber},
      {"member", "member", client::kSyntaxDistinguishedName},
      {"rfc822Mailbox", "mail", client::kSyntaxCaseIgnoreString},
      {"homeDirectory", "homeDirectory", client::kSyntaxCaseExactString},
      {"exactTitle", "exactTitle", client::kSyntaxCaseExactString},
      {"uidNumber", "uidNumber", client::kSyntaxInteger},
      {"audio", "audio", client::kSyntaxOctetString},
      {"loginscript", "loginScript", client::kSyntaxStream},
      {"createTimestamp", "createTimestamp", client::kSyntaxCaseIgnoreString},
      {"entryUUID", "entryUUID", client::kSyntaxOctetString},
      {"roundA", "roundA", client::kSyntaxOctetString},
      {"2.25.1.5", "2.25.1.5", client::kSyntaxOctetString},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lookup);
    const LdapAttributeType* type = schema.Find(c.lookup);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->name, c.name);
    EXPECT_EQ(type->syntaxId, c.syntaxId);
  }
  for (const char* unknown : {"Class", "Telephone Number", "", "this"}) {
    EXPECT_EQ(schema.Find(unknown), nullptr) << unknown;
  }
}

TEST(LdapSchemaTest, TheSettingChoosesTheStreamAttributes) {
  const LdapSchema schema =
      LdapSchema::FromAttributeTypes(kDescriptions, {"AUDIO", "2.25.1.2", "noSuchType"});
  EXPECT_EQ(schema.Find("audio")->syntaxId, client::kSyntaxStream);
  EXPECT_EQ(schema.Find("exactTitle")->syntaxId, client::kSyntaxStream);
  EXPECT_EQ(schema.Find("loginScript")->syntaxId, client::kSyntaxOctetString);
  EXPECT_EQ(schema.Find("noSuchType"), nullptr);
}

}  // namespace
}  // namespace dsvalcpy::ldap
