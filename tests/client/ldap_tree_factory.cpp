// The LDAP tree as one more tree of the contract suite: the private slapd of the LDAP tests
// (tests/ldap/slapd_fixture.sh), emptied and loaded with the seed's objects for each test,
// and a tree connected to it over its socket as the process's own user, who may change
// every entry.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ldap/ldap_tree.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_sockets.h"
#include "tests/client/tree_factories.h"
#include "tests/support/ldap_support.h"

namespace dsvalcpy::client::testing_trees {
namespace {

namespace ldap_support = ldap::testing_support;

// The entries that hold a seed's base classes. Users carry the class that lets an entry
// hold a login script; an inetOrgPerson needs a surname, which is its cn's value here.
struct LdapClass {
  const char* seeded;
  const char* structural;  // the base class the tree reports
  const char* objectClasses;
  bool surname;
};
constexpr LdapClass kClasses[] = {
    {"User", "inetOrgPerson", "objectClass: inetOrgPerson\nobjectClass: loginScriptHolder\n", true},
    {"Organizational Unit", "organizationalUnit", "objectClass: organizationalUnit\n", false},
    {"Organization", "organization", "objectClass: organization\n", false},
};

// The server schema's spellings of the attributes that the cases compare by name.
const std::map<std::string, std::string> kAttributeNames = {
    {"Login Script", "loginScript"},
    {"Telephone Number", "telephoneNumber"},
    {"Title", "title"},
};

const LdapClass* FindClass(const std::string& seeded) {
  for (const LdapClass& ldapClass : kClasses) {
    if (seeded == ldapClass.seeded) return &ldapClass;
  }
  ADD_FAILURE() << "no LDAP entry holds the base class " << seeded;
  return nullptr;
}

struct SplitName {
  std::string type;  // in lower case
  std::string value;
};

// The components of a seed's typed dotted name ("CN=Tamsk.OU=OU.O=O"), the leaf first. The
// seeds' values need no escaping in a DN; one that would is refused rather than escaped, so
// that the DN the tree reports is known here byte for byte.
std::vector<SplitName> Components(const std::string& dotted) {
  std::vector<SplitName> components;
  std::size_t start = 0;
  while (!dotted.empty() && start <= dotted.size()) {
    std::size_t end = dotted.find('.', start);
    if (end == std::string::npos) end = dotted.size();
    const std::string component = dotted.substr(start, end - start);
    const std::size_t equals = component.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == component.size() ||
        component.find_first_of(",+\"\\<>;=# ", equals + 1) != std::string::npos) {
      ADD_FAILURE() << "not a typed component with a plain value: " << component;
      return {};
    }
    std::string type = component.substr(0, equals);
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    components.push_back({type, component.substr(equals + 1)});
    start = end + 1;
  }
  return components;
}

// The LDAP DN that the server holds for a seed's name ("cn=Tamsk,ou=OU,o=O").
std::string LdapDn(const std::string& dotted) {
  std::string dn;
  for (const SplitName& component : Components(dotted)) {
    if (!dn.empty()) dn += ',';
    dn += component.type + "=" + component.value;
  }
  return dn;
}

class LdapTreeUnderTest final : public TreeUnderTest {
 public:
  explicit LdapTreeUnderTest(const TreeSeed& seed) {
    if (!seed.schema.empty()) {
      ADD_FAILURE() << "the server's schema is its own: a seed defines no attribute in it";
      return;
    }
    std::string ldif;
    for (const SeedObject& object : seed.objects) {
      const LdapClass* ldapClass = FindClass(object.baseClass);
      const std::vector<SplitName> components = Components(object.distinguishedName);
      if (ldapClass == nullptr || components.empty()) return;
      const SplitName& leaf = components.front();
      ldif += "dn: " + LdapDn(object.distinguishedName) + "\n" + ldapClass->objectClasses +
              leaf.type + ": " + leaf.value + "\n";
      if (ldapClass->surname) ldif += "sn: " + leaf.value + "\n";
      ldif += "\n";
    }
    const ldap_support::ServerState server = ldap_support::ReadServerState(DSVALCPY_LDAP_STATE);
    const std::string file = ldap_support::WriteFile(server.folder, "contract-seed.ldif", ldif);
    ldap_support::ResetServer(DSVALCPY_LDAP_FIXTURE, DSVALCPY_LDAP_STATE, file);
    if (testing::Test::HasFatalFailure()) return;
    std::string uri = server.ldapiUri;
    if (!seed.defaultContext.empty()) uri += "/" + LdapDn(seed.defaultContext);
    EXPECT_EQ(ldap::LdapTree::Open({uri, "", "", ""}, files_, sockets_, tree_), 0) << uri;
  }

  bool ready() const { return tree_ != nullptr; }
  Tree& tree() override { return *tree_; }

  std::string DistinguishedName(const std::string& seeded) const override { return LdapDn(seeded); }
  std::string BaseClass(const std::string& seeded) const override {
    const LdapClass* ldapClass = FindClass(seeded);
    return ldapClass ? ldapClass->structural : "";
  }
  std::string AttributeName(const std::string& named) const override {
    const auto spelled = kAttributeNames.find(named);
    if (spelled != kAttributeNames.end()) return spelled->second;
    ADD_FAILURE() << "no schema spelling known here for " << named;
    return "";
  }

 private:
  platform::posix::PosixFileSystem files_;
  platform::posix::PosixSockets sockets_;
  std::unique_ptr<ldap::LdapTree> tree_;
};

}  // namespace

// A server holds a stream as an attribute's value, which is there, empty, once added; and
// it gives a typeless component its type by its place, so no typeless name is ambiguous.
TreeFactory LdapTreeFactory() {
  return {"Ldap", 0, [](const TreeSeed& seed) -> std::unique_ptr<TreeUnderTest> {
            auto made = std::make_unique<LdapTreeUnderTest>(seed);
            if (!made->ready()) return nullptr;
            return made;
          }};
}

}  // namespace dsvalcpy::client::testing_trees
