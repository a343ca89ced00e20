// The built dsvalcpy run as a process, one table of cases against both trees: the embedded
// store (made afresh for each case with the built dstree from sample_tree.json) and the
// private LDAP server (put back to sample.ldif before each case). Both hold the same
// objects; the LDAP server keeps Pollex, Rudmer, Caddow and Glimmerby under o=O, so the
// cases that name them without a context give the server o=O as the default context.
// Each case compares the whole standard output and the exit status, then reads the
// destination back from the tree itself (dstree dump, ldapsearch).
//
// The command writes as the process's own user over the server's socket; the Windows build's
// command (DSVALCPY_E2E_WINDOWS_COMMAND, run under wine), which has no such socket, reaches
// the server over TCP and binds anonymously, to a server that scripts/test-windows started
// to allow that (DSVALCPY_E2E_LDAP_STATE). DSVALCPY_E2E_LDAP_OVER_TCP runs the built command
// the same way.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ldap_support.h"

namespace dsvalcpy::ldap {
namespace {

using testing_support::EnvironmentChanges;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using Values = std::vector<std::string>;

// Runs the command with `arguments` in `environment` (the changes to this process's): the
// built one, or the Windows build's under wine.
ProcessResult RunCommand(const Values& arguments, const EnvironmentChanges& environment) {
  if (testing_support::WindowsCommand()) {
    return testing_support::RunWindowsCommand(arguments, environment);
  }
  Values command = arguments;
  command.insert(command.begin(), DSVALCPY_BINARY);
  return RunProcess(command, environment);
}

// One object, named as each tree names it.
struct Entry {
  const char* storeName;
  const char* ldapDn;
};
// One attribute, as each tree's schema spells it.
struct Attribute {
  const char* storeName;
  const char* ldapName;
};

constexpr Entry kTamsk{"CN=Tamsk.OU=OU.O=O", "cn=Tamsk,ou=OU,o=O"};
constexpr Entry kVelder{"CN=Velder.OU=OU.O=O", "cn=Velder,ou=OU,o=O"};
constexpr Entry kSourceObj{"CN=SourceObj.OU=OU.O=O", "cn=SourceObj,ou=OU,o=O"};
constexpr Entry kDestObj{"CN=DestObj.OU=OU.O=O", "cn=DestObj,ou=OU,o=O"};
constexpr Entry kHarrow{"CN=Harrow.OU=OU.O=O", "cn=Harrow,ou=OU,o=O"};
constexpr Entry kReaders{"CN=Readers.OU=OU.O=O", "cn=Readers,ou=OU,o=O"};
constexpr Entry kWriters{"CN=Writers.OU=OU.O=O", "cn=Writers,ou=OU,o=O"};
constexpr Entry kPrinter{"CN=Printer.OU=OU.O=O", "cn=Printer,ou=OU,o=O"};
constexpr Entry kPollex{"CN=Pollex", "cn=Pollex,o=O"};
constexpr Entry kRudmer{"CN=Rudmer", "cn=Rudmer,o=O"};
constexpr Entry kCaddow{"CN=Caddow", "cn=Caddow,o=O"};
constexpr Entry kGlimmerby{"CN=Glimmerby", "cn=Glimmerby,o=O"};

constexpr Attribute kTitle{"Title", "title"};
constexpr Attribute kDescription{"Description", "description"};
constexpr Attribute kPhones{"Telephone Number", "telephoneNumber"};
constexpr Attribute kScript{"Login Script", "loginScript"};
constexpr Attribute kAudio{"audio", "audio"};
constexpr Attribute kSurname{"Surname", "sn"};
constexpr Attribute kMember{"Member", "member"};

// What the destination holds afterwards.
enum class After {
  kSourceValues,  // the source's values, which it did not hold before
  kCleared,       // nothing, where it held values before
  kUnchanged,     // what it held before
};

enum class Backend { kStore, kLdap };

struct Case {
  const char* name;
  Values args;
  const char* storeOut;
  Values ldapArgs;  // empty: the same as args
  const char* ldapContext;
  const char* ldapOut;
  int status;
  Entry source;
  Entry destination;
  Attribute attribute;
  After after;
  // Bytes that the source's values must hold, so that the case shows them copied.
  Values sourceHolds = {};
};

const Case kCases[] = {
    {"UsageExampleOfTheFirstLine",
     {".SourceObj.OU.O", ".DestObj.OU.O", "Class"},
     // No schema defines Class, on either tree: the read fails, and nothing changes.
     "Error! .SourceObj.OU.O -NWDSRead returned -719.\n",
     {},
     "",
     "Error! .SourceObj.OU.O -NWDSRead returned -719.\n",
     1,
     kSourceObj,
     kDestObj,
     kDescription,
     After::kUnchanged},
    {"UsageExampleTitle",
     {".Tamsk.OU.O", "Velder.OU.O", "Title"},
     "Success! Synchronized: .Tamsk.OU.O \"Title\" -> Velder.OU.O\n",
     {},
     "",
     "Success! Synchronized: .Tamsk.OU.O \"title\" -> Velder.OU.O\n",
     0,
     kTamsk,
     kVelder,
     kTitle,
     After::kSourceValues},
    {"UsageExampleSeveralTelephoneNumbers",
     {"Pollex", "Rudmer", "Telephone Number"},
     "Success! Synchronized: Pollex \"Telephone Number\" -> Rudmer\n",
     {},
     "o=O",
     "Success! Synchronized: Pollex \"telephoneNumber\" -> Rudmer\n",
     0,
     kPollex,
     kRudmer,
     kPhones,
     After::kSourceValues},
    // A typing mistake: a name that neither tree's schema defines, nor the mapping table.
    {"MistypedAttributeName",
     {"Pollex", "Rudmer", "Telephon Number"},
     "Error! Pollex -NWDSRead returned -719.\n",
     {},
     "o=O",
     "Error! Pollex -NWDSRead returned -719.\n",
     1,
     kPollex,
     kRudmer,
     kPhones,
     After::kUnchanged},
    {"UsageExampleLoginScriptStream",
     {"Caddow", "Glimmerby", "Login Script"},
     "Success! Synchronized: Caddow \"Login Script\" -> Glimmerby\n",
     {},
     "o=O",
     "Success! Synchronized: Caddow \"loginScript\" -> Glimmerby\n",
     0,
     kCaddow,
     kGlimmerby,
     kScript,
     After::kSourceValues,
     {"\r\n", "\"\n", "\x1a"}},
    {"ClassesDiffer",
     {".Tamsk.OU.O", ".Printer.OU.O", "Description"},
     "Error! Object classes are different. .Tamsk.OU.O is class: 'User'.  .Printer.OU.O is "
     "class: 'Device'.\n",
     {},
     "",
     "Error! Object classes are different. .Tamsk.OU.O is class: 'inetOrgPerson'.  "
     ".Printer.OU.O is class: 'device'.\n",
     1,
     kTamsk,
     kPrinter,
     kDescription,
     After::kUnchanged},
    {"AUserAndAGroupDiffer",
     {".Tamsk.OU.O", ".Readers.OU.O", "Description"},
     "Error! Object classes are different. .Tamsk.OU.O is class: 'User'.  .Readers.OU.O is "
     "class: 'Group'.\n",
     {},
     "",
     "Error! Object classes are different. .Tamsk.OU.O is class: 'inetOrgPerson'.  "
     ".Readers.OU.O is class: 'groupOfNames'.\n",
     1,
     kTamsk,
     kReaders,
     kDescription,
     After::kUnchanged},
    {"MissingSource",
     {".Nobody.OU.O", ".Velder.OU.O", "Title"},
     "Error! .Nobody.OU.O -NWDSReadObjectInfo returned -601.\n",
     {},
     "",
     "Error! .Nobody.OU.O -NWDSReadObjectInfo returned -601.\n",
     1,
     kTamsk,
     kVelder,
     kTitle,
     After::kUnchanged},
    {"MissingDestination",
     {".Tamsk.OU.O", ".Nobody.OU.O", "Title"},
     "Error! .Nobody.OU.O -NWDSReadObjectInfo returned -601.\n",
     {},
     "",
     "Error! .Nobody.OU.O -NWDSReadObjectInfo returned -601.\n",
     1,
     kVelder,
     kTamsk,
     kTitle,
     After::kUnchanged},
    {"AttributeAbsentOnTheSourceClearsTheDestination",
     {".Tamsk.OU.O", ".Velder.OU.O", "Description"},
     "Success! Synchronized: .Tamsk.OU.O \"Description\" -> .Velder.OU.O\n",
     {},
     "",
     "Success! Synchronized: .Tamsk.OU.O \"Description\" -> .Velder.OU.O\n",
     0,
     kTamsk,
     kVelder,
     kDescription,
     After::kCleared},
    {"AttributeNameInAnotherCase",
     {".Tamsk.OU.O", ".Velder.OU.O", "TITLE"},
     "Success! Synchronized: .Tamsk.OU.O \"Title\" -> .Velder.OU.O\n",
     {},
     "",
     "Success! Synchronized: .Tamsk.OU.O \"title\" -> .Velder.OU.O\n",
     0,
     kTamsk,
     kVelder,
     kTitle,
     After::kSourceValues},
    {"BinaryValueWithNulFfAndCrLf",
     {".Tamsk.OU.O", ".Velder.OU.O", "audio"},
     "Success! Synchronized: .Tamsk.OU.O \"audio\" -> .Velder.OU.O\n",
     {},
     "",
     "Success! Synchronized: .Tamsk.OU.O \"audio\" -> .Velder.OU.O\n",
     0,
     kTamsk,
     kVelder,
     kAudio,
     After::kSourceValues,
     {std::string(1, '\0'), "\xff", "\r\n"}},
    {"TypedNamesAndALoginScript",
     {".CN=Caddow", ".CN=Glimmerby", "login script"},
     "Success! Synchronized: .CN=Caddow \"Login Script\" -> .CN=Glimmerby\n",
     {"cn=Caddow,o=O", "cn=Glimmerby,o=O", "login script"},
     "",
     "Success! Synchronized: cn=Caddow,o=O \"loginScript\" -> cn=Glimmerby,o=O\n",
     0,
     kCaddow,
     kGlimmerby,
     kScript,
     After::kSourceValues},
    // Attributes the destination's classes require: the server never sees the attribute
    // removed on its own.
    {"RequiredSurnameOfTwoValues",
     {".Harrow.OU.O", ".Velder.OU.O", "Surname"},
     "Success! Synchronized: .Harrow.OU.O \"Surname\" -> .Velder.OU.O\n",
     {},
     "",
     "Success! Synchronized: .Harrow.OU.O \"sn\" -> .Velder.OU.O\n",
     0,
     kHarrow,
     kVelder,
     kSurname,
     After::kSourceValues},
    {"RequiredMemberOfAGroup",
     {".Readers.OU.O", ".Writers.OU.O", "Member"},
     "Success! Synchronized: .Readers.OU.O \"Member\" -> .Writers.OU.O\n",
     {},
     "",
     "Success! Synchronized: .Readers.OU.O \"member\" -> .Writers.OU.O\n",
     0,
     kReaders,
     kWriters,
     kMember,
     After::kSourceValues},
    {"SourceAndDestinationTheSameEntry",
     {"Caddow", ".CN=Caddow", "Login Script"},
     "Success! Synchronized: Caddow \"Login Script\" -> .CN=Caddow\n",
     {"Caddow", "cn=Caddow,o=O", "Login Script"},
     "o=O",
     // The read runs on one entry too, and gives the name as the server spells it.
     "Success! Synchronized: Caddow \"loginScript\" -> cn=Caddow,o=O\n",
     0,
     kCaddow,
     kCaddow,
     kScript,
     After::kUnchanged},
};

// The values of one attribute in a store's dump of one object: text as it is, octet
// strings and streams decoded. nullopt when the store has no such object.
std::optional<Values> StoreValues(const std::string& store, const char* object,
                                  const char* attribute) {
  const ProcessResult dump = RunProcess({DSVALCPY_DSTREE, "--tree", store, "dump", object});
  if (dump.status != 0) return std::nullopt;
  const nlohmann::json tree = nlohmann::json::parse(dump.out, nullptr, false);
  EXPECT_FALSE(tree.is_discarded()) << dump.out;
  Values values;
  if (tree.is_discarded() || !tree.contains("objects") || tree["objects"].empty()) return values;
  const nlohmann::json& attributes =
      tree["objects"][0].value("attributes", nlohmann::json::object());
  if (!attributes.contains(attribute)) return values;
  for (const nlohmann::json& value : attributes[attribute]) {
    if (value.is_string()) {
      values.push_back(value.get<std::string>());
    } else if (value.contains("stream")) {
      values.push_back(testing_support::DecodeBase64(value["stream"].value("base64", "")));
    } else if (value.contains("base64")) {
      values.push_back(testing_support::DecodeBase64(value["base64"].get<std::string>()));
    } else {
      values.push_back(value.dump());
    }
  }
  return values;
}

std::string BackendName(Backend backend) { return backend == Backend::kStore ? "Store" : "Ldap"; }

// Test names and messages show a case by its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
void PrintTo(Backend backend, std::ostream* out) { *out << BackendName(backend); }

class EndToEndTest : public testing::TestWithParam<std::tuple<Backend, Case>> {
 protected:
  void SetUp() override {
    server_ = testing_support::ReadServerState(testing_support::CommandServerStatePath());
    if (backend() == Backend::kLdap) {
      testing_support::ResetServer(DSVALCPY_LDAP_FIXTURE,
                                   testing_support::CommandServerStatePath());
      return;
    }
    std::string pattern = std::filesystem::temp_directory_path() / "dsvalcpy-e2e.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    store_ = folder_ + "/tree.db";
    for (const Values& command : {Values{DSVALCPY_DSTREE, "--tree", store_, "init"},
                                  Values{DSVALCPY_DSTREE, "--tree", store_, "load",
                                         DSVALCPY_LDAP_TEST_DATA "/sample_tree.json"}}) {
      const ProcessResult made = RunProcess(command);
      ASSERT_EQ(made.status, 0) << made.err;
    }
  }

  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  Backend backend() const { return std::get<0>(GetParam()); }

  std::optional<Values> ValuesOf(const Entry& entry, const Attribute& attribute) {
    if (backend() == Backend::kStore) {
      return StoreValues(store_, entry.storeName, attribute.storeName);
    }
    return testing_support::LdapValues(server_, entry.ldapDn, attribute.ldapName);
  }

  ProcessResult RunCase(const Case& c) {
    EnvironmentChanges environment = testing_support::IsolatedEnvironment();
    Values args = c.args;
    if (backend() == Backend::kStore) {
      environment["DSVALCPY_TREE"] = store_;
    } else {
      environment["DSVALCPY_TREE"] = testing_support::CommandTreeUri(server_, c.ldapContext);
      if (!c.ldapArgs.empty()) args = c.ldapArgs;
    }
    return RunCommand(args, environment);
  }

  testing_support::ServerState server_;
  std::string folder_;
  std::string store_;
};

TEST_P(EndToEndTest, RunsTheCommand) {
  const Case& c = std::get<1>(GetParam());
  const std::optional<Values> source = ValuesOf(c.source, c.attribute);
  const std::optional<Values> before = ValuesOf(c.destination, c.attribute);
  ASSERT_TRUE(source && before) << "the sample lacks an object of this case";
  switch (c.after) {
    case After::kSourceValues:
      ASSERT_FALSE(source->empty());
      ASSERT_NE(*source, *before) << "the case would pass with nothing copied";
      break;
    case After::kCleared:
      ASSERT_TRUE(source->empty());
      ASSERT_FALSE(before->empty());
      break;
    case After::kUnchanged:
      break;
  }
  for (const std::string& bytes : c.sourceHolds) {
    ASSERT_FALSE(source->empty());
    EXPECT_NE(source->front().find(bytes), std::string::npos) << testing::PrintToString(bytes);
  }

  const ProcessResult run = RunCase(c);
  EXPECT_EQ(run.out, backend() == Backend::kStore ? c.storeOut : c.ldapOut);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, c.status);

  const std::optional<Values> after = ValuesOf(c.destination, c.attribute);
  ASSERT_TRUE(after);
  switch (c.after) {
    case After::kSourceValues:
      EXPECT_EQ(*after, *source);
      break;
    case After::kCleared:
      EXPECT_EQ(*after, Values{});
      break;
    case After::kUnchanged:
      EXPECT_EQ(*after, *before);
      break;
  }
  EXPECT_EQ(ValuesOf(c.source, c.attribute), source) << "the source changed";
}

INSTANTIATE_TEST_SUITE_P(BothTrees, EndToEndTest,
                         testing::Combine(testing::Values(Backend::kStore, Backend::kLdap),
                                          testing::ValuesIn(kCases)),
                         [](const testing::TestParamInfo<EndToEndTest::ParamType>& info) {
                           return BackendName(std::get<0>(info.param)) + "_" +
                                  std::get<1>(info.param).name;
                         });

// Names as people write them for a tree named after a DNS domain: the server's second tree,
// dc=example,dc=org. Typeless components inside that naming context take its types, so
// the names below are those of cn=alice and cn=bob under ou=People,dc=example,dc=org.
struct DomainCase {
  const char* name;
  Values args;
  const char* context;  // the URI's DN
  const char* out;
  int status;
};

const DomainCase kDomainCases[] = {
    {"FromTheRoot",
     {".alice.People.example.org", ".bob.People.example.org", "Title"},
     "",
     "Success! Synchronized: .alice.People.example.org \"title\" -> .bob.People.example.org\n",
     0},
    {"RelativeToTheSuffix",
     {"alice.People", "bob.People", "Title"},
     "dc=example,dc=org",
     "Success! Synchronized: alice.People \"title\" -> bob.People\n",
     0},
    {"RelativeToTheirOrganizationalUnit",
     {"alice", "bob", "Title"},
     "ou=People,dc=example,dc=org",
     "Success! Synchronized: alice \"title\" -> bob\n",
     0},
    {"RelativeToAContextAboveTheSuffix",
     {"alice.People.example", "bob.People.example", "Title"},
     "dc=org",
     "Success! Synchronized: alice.People.example \"title\" -> bob.People.example\n",
     0},
    {"TypedComponentsMixedIn",
     {".CN=alice.People.DC=example.org", "bob.OU=People", "Title"},
     "dc=example,dc=org",
     "Success! Synchronized: .CN=alice.People.DC=example.org \"title\" -> bob.OU=People\n",
     0},
    // A relative name that repeats its context names an entry below it.
    {"TheContextRepeated",
     {".alice.People.example.org", "bob.People.example.org", "Title"},
     "dc=example,dc=org",
     "Error! bob.People.example.org -NWDSReadObjectInfo returned -601.\n",
     1},
    // Outside every naming context, components keep the types of their places: o=com.
    {"OutsideEveryNamingContext",
     {".alice.People.example.com", ".bob.People.example.org", "Title"},
     "",
     "Error! .alice.People.example.com -NWDSReadObjectInfo returned -601.\n",
     1},
};

void PrintTo(const DomainCase& c, std::ostream* out) { *out << c.name; }

class DomainTreeTest : public testing::TestWithParam<DomainCase> {};

TEST_P(DomainTreeTest, NamesEntriesByTheirNamingContext) {
  const DomainCase& c = GetParam();
  const testing_support::ServerState server =
      testing_support::ReadServerState(testing_support::CommandServerStatePath());
  testing_support::ResetExampleTree(DSVALCPY_LDAP_FIXTURE,
                                    testing_support::CommandServerStatePath());
  const char* alice = "cn=alice,ou=People,dc=example,dc=org";
  const char* bob = "cn=bob,ou=People,dc=example,dc=org";
  const Values source{"Engineer", "Team Lead"};
  const Values before{"Trainee"};
  ASSERT_EQ(testing_support::LdapValues(server, alice, "title"), source);
  ASSERT_EQ(testing_support::LdapValues(server, bob, "title"), before);

  EnvironmentChanges environment = testing_support::IsolatedEnvironment();
  environment["DSVALCPY_TREE"] = testing_support::CommandTreeUri(server, c.context);
  const ProcessResult run = RunCommand(c.args, environment);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(testing_support::LdapValues(server, bob, "title"), c.status == 0 ? source : before);
  EXPECT_EQ(testing_support::LdapValues(server, alice, "title"), source);
}

INSTANTIATE_TEST_SUITE_P(ExampleOrg, DomainTreeTest, testing::ValuesIn(kDomainCases),
                         [](const testing::TestParamInfo<DomainCase>& info) {
                           return std::string(info.param.name);
                         });

// A source without the attribute: the clear is all there is, and it goes as it is. The
// destination's dcObject class requires dc, so the server refuses it; the clear's error line
// ends the run and the destination keeps its value.
TEST(LdapEndToEndTest, AClearOfARequiredAttributeThatNothingFollowsIsRefused) {
  const testing_support::ServerState server =
      testing_support::ReadServerState(testing_support::CommandServerStatePath());
  testing_support::ResetServer(DSVALCPY_LDAP_FIXTURE, testing_support::CommandServerStatePath());
  EnvironmentChanges environment = testing_support::IsolatedEnvironment();
  environment["DSVALCPY_TREE"] = testing_support::CommandTreeUri(server, "");
  const ProcessResult run = RunCommand({".Tamsk.OU.O", ".Domained.OU.O", "dc"}, environment);
  EXPECT_EQ(run.out, "Error! .Domained.OU.O -NWDSModifyObject returned -915.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testing_support::LdapValues(server, "cn=Domained,ou=OU,o=O", "dc"), Values{"domained"});
  EXPECT_EQ(testing_support::LdapValues(server, "cn=Tamsk,ou=OU,o=O", "dc"), Values{});
}

// A source of more values than one reply carries is refused before the destination is
// touched: never a partial copy.
TEST(LdapEndToEndTest, ALargeSourceIsRefusedWholeBeforeAnythingChanges) {
  const testing_support::ServerState server =
      testing_support::ReadServerState(testing_support::CommandServerStatePath());
  testing_support::ResetServer(DSVALCPY_LDAP_FIXTURE, testing_support::CommandServerStatePath());
  // 1 600 members of about 60 bytes each: more than one 64512-byte reply.
  testing_support::AddEntries(
      server, testing_support::GroupLdif("cn=Crowd,ou=OU,o=O", 1600,
                                         "cn=Member of a crowd too large for one reply "));
  const std::optional<Values> before =
      testing_support::LdapValues(server, kWriters.ldapDn, "member");
  ASSERT_TRUE(before);
  EnvironmentChanges environment = testing_support::IsolatedEnvironment();
  environment["DSVALCPY_TREE"] = testing_support::CommandTreeUri(server, "");
  const ProcessResult run = RunCommand({".Crowd.OU.O", ".Writers.OU.O", "Member"}, environment);
  EXPECT_EQ(run.out, "Error! .Crowd.OU.O -NWDSRead returned -700.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testing_support::LdapValues(server, kWriters.ldapDn, "member"), before);
  EXPECT_EQ(testing_support::LdapValues(server, "cn=Crowd,ou=OU,o=O", "member")->size(), 1600u);
}

}  // namespace
}  // namespace dsvalcpy::ldap
