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

// Object classes as the servers of the tests write them: the standard chains, an AD-style
// user and group, an auxiliary class, and a class without a kind (structural).
const std::vector<std::string> kClassDescriptions = {
    "( 2.5.6.0 NAME 'top' DESC 'top of the superclass chain' ABSTRACT MUST objectClass )",
    "( 2.5.6.6 NAME 'person' SUP top STRUCTURAL MUST ( sn $ cn ) )",
    "( 2.5.6.7 NAME 'organizationalPerson' SUP person STRUCTURAL )",
    "( 2.16.840.1.113730.3.2.2 NAME 'inetOrgPerson' SUP organizationalPerson STRUCTURAL )",
    "( 1.2.840.113556.1.5.9 NAME 'user' SUP organizationalPerson STRUCTURAL )",
    "( 1.2.840.113556.1.5.8 NAME 'group' SUP top STRUCTURAL MUST groupType )",
    "( 2.5.6.9 NAME 'groupOfNames' SUP top STRUCTURAL MUST ( member $ cn ) )",
    "( 2.25.2.1 NAME 'loginScriptHolder' SUP top AUXILIARY MAY loginScript )",
    "( 1.3.6.1.4.1.1466.344 NAME 'dcObject' SUP top AUXILIARY MUST dc )",
    "( 2.25.2.2 NAME ( 'kindless' 'noKind' ) SUP top )",
    "( 2.5.6.14 NAME 'device' SUP top STRUCTURAL MUST cn )",
    "( 2.5.6.4 NAME 'organization' SUP top STRUCTURAL MUST o )",
    "not a description",
};

TEST(LdapSchemaTest, TheBaseClassIsTheMostSpecificStructuralClassListed) {
  LdapSchema schema = LdapSchema::FromAttributeTypes(kDescriptions, {});
  schema.AddObjectClasses(kClassDescriptions);
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    Names structural;
    Names classes;
    const char* baseClass;
  };
  const Case cases[] = {
      {"one structural class",
       {"inetOrgPerson"},
       {"inetOrgPerson", "loginScriptHolder"},
       "inetOrgPerson"},
      {"a whole chain (AD-style user)",
       {"top", "person", "organizationalPerson", "user"},
       {"top", "person", "organizationalPerson", "user"},
       "user"},
      {"a whole chain (AD-style group)", {"top", "group"}, {"top", "group"}, "group"},
      {"a chain in another order and case",
       {"USER", "top", "organizationalperson", "Person"},
       {},
       "USER"},
      {"no structuralObjectClass: the classes, auxiliaries aside",
       {},
       {"top", "person", "organizationalPerson", "inetOrgPerson", "loginScriptHolder", "dcObject"},
       "inetOrgPerson"},
      {"no structuralObjectClass, the most specific listed first",
       {},
       {"inetOrgPerson", "dcObject", "organizationalPerson", "top", "person"},
       "inetOrgPerson"},
      {"a class without a kind is structural", {}, {"top", "noKind"}, "noKind"},
      {"a group of names", {}, {"groupOfNames", "top"}, "groupOfNames"},
      {"by OID", {}, {"2.5.6.0", "2.5.6.14"}, "2.5.6.14"},
      {"classes the schema does not describe: the one given",
       {"widget"},
       {"top", "gadget"},
       "widget"},
      {"classes the schema does not describe: the last but top",
       {},
       {"gadget", "widget", "top"},
       "widget"},
      {"nothing listed", {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(schema.BaseClass(c.structural, c.classes), c.baseClass);
  }
  // A user and a group never share a base class.
  EXPECT_NE(schema.BaseClass({"top", "person", "organizationalPerson", "user"}, {}),
            schema.BaseClass({"top", "group"}, {}));
}

TEST(LdapSchemaTest, ObjectClassesAreFoundByAnyNameOrOid) {
  LdapSchema schema = LdapSchema::FromAttributeTypes({}, {});
  schema.AddObjectClasses(kClassDescriptions);
  ASSERT_NE(schema.FindClass("KINDLESS"), nullptr);
  EXPECT_EQ(schema.FindClass("noKind"), schema.FindClass("2.25.2.2"));
  EXPECT_EQ(schema.FindClass("noKind")->name, "kindless");
  EXPECT_TRUE(schema.FindClass("noKind")->structural);
  EXPECT_FALSE(schema.FindClass("top")->structural);
  EXPECT_FALSE(schema.FindClass("dcObject")->structural);
  EXPECT_EQ(schema.FindClass("user")->superiors, std::vector<std::string>{"organizationalPerson"});
  EXPECT_EQ(schema.FindClass("not"), nullptr);
}

// A description ends where its text ends: one cut short inside its SYNTAX (a quoted OID of
// one digit whose quote is never closed, a length brace never closed) is left out, and so
// is one holding a NUL, whatever follows the NUL (the fuzz corpus holds such inputs).
TEST(LdapSchemaTest, NothingPastTheEndOfADescriptionIsRead) {
  using namespace std::string_literals;
  const std::vector<std::string> descriptions = {
      "( 2.5.4.12 NAME 'title' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
      "( 2.25.7.1 SYNTAX '1\0 NAME 'afterTheQuote' )"s,
      "( 2.25.7.2 SYNTAX 1{\0 NAME 'afterTheBrace' )"s,
      "( 2.25.7.3 NAME 'beforeANul' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\0 junk"s,
      "( 2.25.7.4 NAME 'quotedSyntaxCutShort' SYNTAX '1",
      "( 2.25.7.5 NAME 'lengthCutShort' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{",
      "( 2.5.4.20 NAME 'telephoneNumber' SYNTAX 1.3.6.1.4.1.1466.115.121.1.50 )",
  };
  const LdapSchema schema = LdapSchema::FromAttributeTypes(descriptions, {});
  for (const char* left : {"afterTheQuote", "2.25.7.1", "afterTheBrace", "2.25.7.2", "beforeANul",
                           "quotedSyntaxCutShort", "lengthCutShort"}) {
    EXPECT_EQ(schema.Find(left), nullptr) << left;
  }
  ASSERT_NE(schema.Find("title"), nullptr);
  EXPECT_EQ(schema.Find("title")->syntaxId, client::kSyntaxCaseIgnoreString);
  ASSERT_NE(schema.Find("telephoneNumber"), nullptr);
  EXPECT_EQ(schema.Find("telephoneNumber")->syntaxId, client::kSyntaxTelephoneNumber);

  LdapSchema classes = LdapSchema::FromAttributeTypes({}, {});
  classes.AddObjectClasses({"( 2.25.8.3 NAME 'beforeANul' STRUCTURAL )\0 junk"s,
                            "( 2.25.8.4 NAME 'whole' STRUCTURAL )"});
  EXPECT_EQ(classes.FindClass("beforeANul"), nullptr);
  EXPECT_NE(classes.FindClass("whole"), nullptr);
}

// A NAME may hold any text between its quotes. Only a descriptor (a letter, then
// letters, digits and hyphens) names a type or class; an empty name would be the type an
// empty attribute name finds, and the spelling that requests and the success line carry.
TEST(LdapSchemaTest, OnlyDescriptorsNameATypeOrClass) {
  LdapSchema schema = LdapSchema::FromAttributeTypes(
      {
          "( 2.25.7.10 NAME ( '' 'surname2' ) SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
          "( 2.25.7.11 NAME ( 'ti tle' 'bad\nname' '1st' 'semi;colon' ) )",
          "( 2.25.7.12 NAME ( 'under_score' 'Good-Name2' ) )",
      },
      {});
  schema.AddObjectClasses({
      "( 2.25.8.1 NAME ( '' 'holder' ) STRUCTURAL )",
      "( 2.25.8.2 NAME 'class\x1b[2J' STRUCTURAL )",
  });

  ASSERT_NE(schema.Find("surname2"), nullptr);
  EXPECT_EQ(schema.Find("surname2")->name, "surname2");
  EXPECT_EQ(schema.Find("2.25.7.10"), schema.Find("surname2"));
  ASSERT_NE(schema.Find("2.25.7.11"), nullptr);
  EXPECT_EQ(schema.Find("2.25.7.11")->name, "2.25.7.11");
  EXPECT_EQ(schema.Find("Good-Name2")->name, "Good-Name2");
  for (const char* left : {"", "ti tle", "bad\nname", "1st", "semi;colon", "under_score"}) {
    EXPECT_EQ(schema.Find(left), nullptr) << left;
  }

  ASSERT_NE(schema.FindClass("holder"), nullptr);
  EXPECT_EQ(schema.FindClass("holder")->name, "holder");
  EXPECT_EQ(schema.FindClass(""), nullptr);
  EXPECT_EQ(schema.FindClass("class\x1b[2J"), nullptr);
  ASSERT_NE(schema.FindClass("2.25.8.2"), nullptr);
  EXPECT_EQ(schema.FindClass("2.25.8.2")->name, "2.25.8.2");
}

// A class that names its superior twice, and classes that name each other: each class is
// walked once, so the base class is found at once rather than after a walk that doubles at
// every one of its 32 levels.
TEST(LdapSchemaTest, SuperiorsNamedTwiceOrInACircleAreWalkedOnce) {
  LdapSchema schema = LdapSchema::FromAttributeTypes({}, {});
  schema.AddObjectClasses({
      "( 2.25.9.1 NAME 'twice' SUP ( twice $ twice ) STRUCTURAL )",
      "( 2.25.9.2 NAME 'ringA' SUP ( ringB $ ringB $ ringA ) STRUCTURAL )",
      "( 2.25.9.3 NAME 'ringB' SUP ( ringA $ ringA ) STRUCTURAL )",
      "( 2.25.9.4 NAME 'plain' SUP top STRUCTURAL )",
      "( 2.25.9.5 NAME 'below' SUP ( ringA $ ringA $ plain ) STRUCTURAL )",
  });
  // Neither of two unrelated classes derives from the other: the later listed.
  EXPECT_EQ(schema.BaseClass({}, {"plain", "twice"}), "twice");
  EXPECT_EQ(schema.BaseClass({}, {"twice", "plain"}), "plain");
  // Classes in a circle derive from each other: neither is more specific, none qualifies,
  // and the last listed other than top is taken.
  EXPECT_EQ(schema.BaseClass({}, {"top", "ringA", "ringB"}), "ringB");
  // A superior is still found past a circle's doubled names.
  EXPECT_EQ(schema.BaseClass({}, {"plain", "below", "top"}), "below");
  EXPECT_EQ(schema.BaseClass({"below", "plain"}, {}), "below");
}

}  // namespace
}  // namespace dsvalcpy::ldap
