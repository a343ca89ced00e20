// Names as typed, turned into LDAP DNs, and which texts select an LDAP tree at all.

#include "ldap/ldap_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ldap/attribute_names.h"
#include "ldap/ldap_environment.h"

namespace dsvalcpy::ldap {
namespace {

struct Case {
  std::string name;
  std::string context;
  ResultCode code;
  std::string dn;
};

TEST(LdapNamesTest, NamesBecomeDistinguishedNames) {
  const Case cases[] = {
      // The usage text's forms: typeless, typed, from the root or not.
      {".Tamsk.OU.O", "", 0, "cn=Tamsk,ou=OU,o=O"},
      {"Tamsk.OU.O", "", 0, "cn=Tamsk,ou=OU,o=O"},
      {"CN=Tamsk.OU=OU.O=O", "", 0, "CN=Tamsk,OU=OU,O=O"},
      {"Tamsk.OU=OU.O", "", 0, "cn=Tamsk,OU=OU,o=O"},
      {"A.B.C.D", "", 0, "cn=A,ou=B,ou=C,o=D"},
      {"Pollex", "", 0, "cn=Pollex"},
      // The default context, an LDAP DN, completes names without a leading dot.
      {"Pollex", "o=O", 0, "cn=Pollex,o=O"},
      {"Tamsk.OU", "o=O", 0, "cn=Tamsk,ou=OU,o=O"},
      {"uid=tamsk", "ou=People,dc=example,dc=net", 0, "uid=tamsk,ou=People,dc=example,dc=net"},
      {".Tamsk.OU.O", "o=Elsewhere", 0, "cn=Tamsk,ou=OU,o=O"},
      // LDAP DNs are used as they are, context or not.
      {"cn=Tamsk,ou=OU,o=O", "", 0, "cn=Tamsk,ou=OU,o=O"},
      {"cn=Tamsk,ou=OU,o=O", "o=Elsewhere", 0, "cn=Tamsk,ou=OU,o=O"},
      {"cn=J. Smith,o=O", "", 0, "cn=J. Smith,o=O"},
      {"cn=A+sn=B,o=O", "", 0, "cn=A+sn=B,o=O"},
      // What a value holds reaches the DN escaped, never as DN syntax.
      {"Smith, J.OU.O", "", 0, "cn=Smith\\2C J,ou=OU,o=O"},
      {"J\\.R\\. Tolk.OU.O", "", 0, "cn=J.R. Tolk,ou=OU,o=O"},
      {"x+y.OU.O", "", 0, "cn=x\\2By,ou=OU,o=O"},
      {"#1.OU.O", "", 0, "cn=\\231,ou=OU,o=O"},
      {"cn=a\\=b.O", "", 0, "cn=a\\3Db,o=O"},
      // Malformed names are refused as the client library refuses them.
      {"Tamsk..O", "", client::kMalformedName, ""},
      {"CN=.OU.O", "", client::kMalformedName, ""},
      {"", "", client::kMalformedName, ""},
      // A type is an attribute name or an OID; anything else would bend the DN.
      {"a+b=c.OU.O", "", client::kMalformedName, ""},
      {"cn,o=x.O", "", client::kMalformedName, ""},
      {"1cn=x.O", "", client::kMalformedName, ""},
      {"2\\.5\\.4\\.3=x.O", "", 0, "2.5.4.3=x,o=O"},
      {"given-Name2=x.O", "", 0, "given-Name2=x,o=O"},
      {"...", "o=O", client::kMalformedName, ""},
      {std::string(1100, 'x'), "", client::kNameTooLong, ""},
      // A context that is no DN.
      {"Pollex", "not a dn", ldap::kLdapInvalidDn, ""},
      // "#" with no hex pair is no value: such a context would give a DN that ends in "#".
      {"Tamsk.OU", "o=x,o=# tail", ldap::kLdapInvalidDn, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.context);
    std::string dn;
    ASSERT_EQ(DistinguishedNameFor(c.name, c.context, {}, dn), c.code);
    if (c.code == 0) {
      EXPECT_EQ(dn, c.dn);
    }
  }
}

struct ContextCase {
  std::string name;
  std::string context;
  std::vector<std::string> namingContexts;
  std::string dn;
};

// Typeless components that fall inside one of the server's naming contexts take the
// context's types; all others keep the types their places give them.
TEST(LdapNamesTest, TypelessComponentsInsideANamingContextTakeItsTypes) {
  const std::vector<std::string> example{"dc=example,dc=org"};
  const std::vector<std::string> organization{"o=O"};
  const std::vector<std::string> several{"o=O", "dc=org", "dc=example,dc=org", "dc=net"};
  const ContextCase cases[] = {
      // A dc= tree, named from the root.
      {".alice.People.example.org", "", example, "cn=alice,ou=People,dc=example,dc=org"},
      {"alice.People.example.org", "", example, "cn=alice,ou=People,dc=example,dc=org"},
      {".People.example.org", "", example, "cn=People,dc=example,dc=org"},
      {".example.org", "", example, "dc=example,dc=org"},
      {".ALICE.people.EXAMPLE.Org", "", example, "cn=ALICE,ou=people,dc=EXAMPLE,dc=Org"},
      {".alice.Staff.People.example.org", "", example,
       "cn=alice,ou=Staff,ou=People,dc=example,dc=org"},
      // An o= tree: the same DNs as without naming contexts.
      {".Tamsk.OU.O", "", organization, "cn=Tamsk,ou=OU,o=O"},
      {".Pollex.O", "", organization, "cn=Pollex,o=O"},
      {".O", "", organization, "o=O"},
      {"Velder.OU.O", "o=O", organization, "cn=Velder,ou=OU,ou=O,o=O"},
      // Outside every naming context, the types by place.
      {".alice.People.example.com", "", example, "cn=alice,ou=People,ou=example,o=com"},
      {".alice.People.org", "", example, "cn=alice,ou=People,o=org"},
      {".alice.example.org.net", "", example, "cn=alice,ou=example,ou=org,o=net"},
      {".Tamsk.OU.O", "", example, "cn=Tamsk,ou=OU,o=O"},
      {".Tamsk.OU.O", "", {}, "cn=Tamsk,ou=OU,o=O"},
      // Typed components mixed in: of the context's type they belong to it, of another
      // type they do not, and they keep the spelling they were typed in.
      {".alice.OU=People.DC=example.org", "", example, "cn=alice,OU=People,DC=example,dc=org"},
      {".uid=alice.People.example.DC=org", "", example, "uid=alice,ou=People,dc=example,DC=org"},
      {".alice.People.O=example.org", "", example, "cn=alice,ou=People,O=example,o=org"},
      {".alice.People.example.o=org", "", example, "cn=alice,ou=People,ou=example,o=org"},
      // The longest naming context that holds the name counts.
      {".alice.People.example.org", "", several, "cn=alice,ou=People,dc=example,dc=org"},
      {".alice.People.sample.org", "", several, "cn=alice,ou=People,ou=sample,dc=org"},
      {".Tamsk.OU.O", "", several, "cn=Tamsk,ou=OU,o=O"},
      // Relative names under a default context inside a dc= context, or above it.
      {"alice.People", "dc=example,dc=org", example, "cn=alice,ou=People,dc=example,dc=org"},
      {"alice", "ou=People,dc=example,dc=org", example, "cn=alice,ou=People,dc=example,dc=org"},
      {"alice.People.example.org", "dc=example,dc=org", example,
       "cn=alice,ou=People,ou=example,ou=org,dc=example,dc=org"},
      {"alice.People.example", "dc=org", example, "cn=alice,ou=People,dc=example,dc=org"},
      {"alice.People.example", "DC=Org", example, "cn=alice,ou=People,dc=example,DC=Org"},
      {"alice.People.example", "o=org", example, "cn=alice,ou=People,ou=example,o=org"},
      // Naming contexts that are no DN, or the root's empty one, are passed over.
      {".alice.People.example.org",
       "",
       {"", "not a dn", "example.org", "dc=example,dc=org"},
       "cn=alice,ou=People,dc=example,dc=org"},
      {".alice.org", "", {""}, "cn=alice,o=org"},
      // A naming context of several types in one RDN holds no typeless component.
      {".alice.example", "", {"dc=example+o=x"}, "cn=alice,o=example"},
      // LDAP DNs are still used as they are.
      {"cn=alice,ou=People,o=org", "", example, "cn=alice,ou=People,o=org"},
  };
  for (const ContextCase& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.context);
    std::string dn;
    ASSERT_EQ(DistinguishedNameFor(c.name, c.context, c.namingContexts, dn), 0);
    EXPECT_EQ(dn, c.dn);
  }
}

// What a name refuses, it refuses inside a naming context too.
TEST(LdapNamesTest, MalformedNamesAreRefusedInsideANamingContext) {
  const std::vector<std::string> example{"dc=example,dc=org"};
  for (const char* name : {".alice..example.org", ".alice.People.a+b=example.org", "..."}) {
    SCOPED_TRACE(name);
    std::string dn;
    EXPECT_EQ(DistinguishedNameFor(name, "", example, dn), client::kMalformedName);
  }
  std::string dn;
  EXPECT_EQ(DistinguishedNameFor("alice", "not a dn", example, dn), ldap::kLdapInvalidDn);
}

TEST(LdapNamesTest, NamesWithBlanksMapToLdapAttributes) {
  const std::pair<const char*, const char*> cases[] = {
      {"Telephone Number", "telephoneNumber"},
      {"telephone NUMBER", "telephoneNumber"},
      {"Facsimile Telephone Number", "facsimileTelephoneNumber"},
      {"Email Address", "mail"},
      {"Given Name", "givenName"},
      {"Full Name", "displayName"},
      {"Surname", "sn"},
      {"Description", "description"},
      {"Title", "title"},
      {"Member", "member"},
      {"Login Script", "loginScript"},
      {"Telephone  Number", "Telephone  Number"},
      {"audio", "audio"},
      {"Class", "Class"},
  };
  for (const auto& [typed, ldapName] : cases) {
    EXPECT_EQ(LdapAttributeNameFor(typed), ldapName) << typed;
  }
}

// The DN a server returns for an entry is its own spelling of the one asked for; any other
// difference makes it another entry.
TEST(LdapNamesTest, TwoDnsNameTheSameEntryWhenOnlyTheirSpellingDiffers) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"cn=Tamsk,ou=OU,o=O", "cn=Tamsk,ou=OU,o=O", true},
      {"cn=Tamsk,ou=OU,o=O", "CN=TAMSK,OU=ou,O=o", true},
      {"cn=Tamsk,ou=OU,o=O", "cn = Tamsk , ou=OU, o=O", true},
      {"cn=a\\,b,o=O", "cn=a\\2Cb,o=O", true},
      {"cn=a+sn=b,o=O", "sn=b+cn=a,o=O", true},
      {"", "", true},
      {"cn=Tamsk,ou=OU,o=O", "cn=Velder,ou=OU,o=O", false},
      {"cn=Tamsk,ou=OU,o=O", "cn=Tamsk,o=O", false},
      {"cn=Tamsk,ou=OU,o=O", "cn=Tamsk,ou=OU,o=O,c=US", false},
      {"cn=Tamsk,ou=OU,o=O", "sn=Tamsk,ou=OU,o=O", false},
      {"cn=Tamsk,ou=OU,o=O", "ou=OU,cn=Tamsk,o=O", false},
      {"cn=a+sn=b,o=O", "cn=a,o=O", false},
      {"cn=a+sn=b,o=O", "cn=a+sn=a,o=O", false},
      {"cn=Tamsk,ou=OU,o=O", "", false},
      {"cn=Tamsk,ou=OU,o=O", "not a dn", false},
      // Beyond ASCII the case counts: a server's other spelling there is taken for another entry.
      {"cn=\xc3\xa9,o=O", "cn=\xc3\x89,o=O", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(SameDn(c.a, c.b), c.same);
    EXPECT_EQ(SameDn(c.b, c.a), c.same);
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
