// dstree check and resolve on stores, driven in-process with the command's settings: the
// words for each start-up failure of the command, what check reports when the store opens,
// and the full names that names stand for.

#include "dstree/tree_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "dstree/dstree_command.h"
#include "ldap/ldap_result_codes.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_module_loader.h"
#include "platform/posix/posix_sockets.h"
#include "store/store_result_codes.h"
#include "tests/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::dstree {
namespace {

using testing_store::Dstree;
using testing_store::DstreeResult;
using testing_store::TempFolder;
using testing_store::WriteFile;

// dstree in-process with `settings` as the command's environment would give them.
DstreeResult DstreeWith(const trees::RunSettings& settings,
                        const std::vector<std::string>& arguments) {
  // The name of the program comes first, as in a real command line. The other entries point into
  // the caller's strings, so arguments has to stay alive until RunDstree returns; temporaries in
  // the calling expression do.
  std::vector<const char*> argv{"dstree"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  // Standard input is empty, so a command that reads it meets its end at once instead of waiting
  // on the terminal of the test run.
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  platform::posix::PosixFileSystem files;
  platform::posix::PosixModuleLoader modules;
  platform::posix::PosixSockets sockets;
  DstreeResult result;
  // The variables come in through settings, so the HOME or DSVALCPY_TREE of whoever runs the tests
  // does not decide which store is found. The last test of start-up failures relies on this: with
  // empty settings it expects that no store is named.
  result.status = RunDstree(
      static_cast<int>(argv.size()), argv.data(), settings,
      {files, modules, sockets, "/opt/dsvalcpy/lib/dsvalcpy/dsvalcpy-ldap.so"}, in, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// One result code with the whole text expected for it, from the first word to the closing
// parenthesis; the comparison is exact, so a change of wording in the command has to be made here
// as well.
struct WordsCase {
  directory::ResultCode code;
  std::string words;
};

// Names the case in failure messages.
void PrintTo(const WordsCase& c, std::ostream* os) { *os << c.code; }

class StartUpFailureWordsTest : public testing::TestWithParam<WordsCase> {};

// The words are asked for directly by code, without causing the failure. That is how codes such as
// an unreachable server or refused credentials are covered with no server running.
TEST_P(StartUpFailureWordsTest, SayWhatIsWrongAndTheLineTheCommandPrints) {
  trees::RunSettings settings;
  // The settings are the same for all the codes, though few of the texts quote them: -903 shows
  // the password file, and -905 shows both the bind DN and that file. The URL appears in none of
  // the expected texts.
  settings.tree = "ldaps://directory.example.net/o=O";
  settings.bindDn = "cn=sync,o=O";
  settings.bindPasswordFile = "/home/ann/.dsvalcpy.pw";
  // The module's path is quoted in the words for -908 alone.
  EXPECT_EQ(StartUpFailureWords(GetParam().code, settings, {},
                                "/opt/dsvalcpy/lib/dsvalcpy/dsvalcpy-ldap.so"),
            GetParam().words);
}

// The eight hex digits are the negative code as a 32-bit two's complement number. For -801, which
// is minus 0x321, that is 0x100000000 - 0x321 = FFFFFCDF; for -900, minus 0x384, it is FFFFFC7C. A
// new case needs both forms to agree.
INSTANTIATE_TEST_SUITE_P(
    EveryStartUpCode, StartUpFailureWordsTest,
    testing::Values(
        WordsCase{store::kStoreNoLocation,
                  "no store is named: give --tree PATH, or set DSVALCPY_TREE or HOME (-801; the "
                  "command prints NWCallsInit returned FFFFFCDF)"},
        WordsCase{store::kStoreMissing,
                  "there is no store here (make one with: dstree init) (-802; the command prints "
                  "NWCallsInit returned FFFFFCDE)"},
        WordsCase{store::kStoreUnreadable,
                  "the store file cannot be read (-803; the command prints NWCallsInit returned "
                  "FFFFFCDD)"},
        WordsCase{store::kStoreForeign,
                  "this file is not a dsvalcpy store (-804; the command prints NWCallsInit "
                  "returned FFFFFCDC)"},
        WordsCase{store::kStoreVersion,
                  "the store has a format version this dstree does not know (-805; the command "
                  "prints NWCallsInit returned FFFFFCDB)"},
        WordsCase{store::kStoreCorrupt,
                  "the store is damaged (-806; the command prints NWCallsInit returned FFFFFCDA)"},
        WordsCase{store::kStoreReadOnly,
                  "the store cannot be written (-807; the command prints NWCallsInit returned "
                  "FFFFFCD9)"},
        WordsCase{store::kStoreBusy,
                  "another process held the store too long (-808; the command prints NWCallsInit "
                  "returned FFFFFCD8)"},
        WordsCase{store::kStoreFailure,
                  "the store's database failed (-809; the command prints NWCallsInit returned "
                  "FFFFFCD7)"},
        WordsCase{store::kStoreUnsafe,
                  "the store file or its stream folder is a link, not yours, or writable by "
                  "others (-811; the command prints NWCallsInit returned FFFFFCD5)"},
        WordsCase{ldap::kLdapBadUri,
                  "DSVALCPY_TREE is not one well-formed LDAP URL: scheme://host[:port][/dn], the "
                  "DN's commas as they are, a blank as %20, no ? part (-900; the command prints "
                  "NWCallsInit returned FFFFFC7C)"},
        WordsCase{ldap::kLdapUnreachable,
                  "the LDAP server cannot be reached: the connection was refused or not "
                  "answered, or TLS failed (is a server listening there, and does its "
                  "certificate name that host and come from a CA that ldap.conf trusts?) (-901; "
                  "the command prints NWCallsInit returned FFFFFC7B)"},
        WordsCase{ldap::kLdapBindIncomplete,
                  "DSVALCPY_BIND_DN and DSVALCPY_BIND_PASSWORD_FILE go together: set both, or "
                  "neither; and the password may not be empty (-902; the command prints "
                  "NWCallsInit returned FFFFFC7A)"},
        WordsCase{ldap::kLdapPasswordUnreadable,
                  "the password file /home/ann/.dsvalcpy.pw cannot be read, or is not a "
                  "regular file of yours (or root's) of at most 4 KiB that only you may read "
                  "and write (chmod 600 it) (-903; the command prints NWCallsInit returned "
                  "FFFFFC79)"},
        WordsCase{ldap::kLdapUnprotectedBind,
                  "a password is sent only over TLS (ldaps://, or ldap:// with StartTLS) or a "
                  "connection no other user can listen on (ldapi:// in a folder only its owner "
                  "may write, or ldap:// to a loopback port below 1024), and this connection is "
                  "neither (-904; the command prints NWCallsInit returned FFFFFC78)"},
        WordsCase{ldap::kLdapInvalidCredentials,
                  "the server refused the bind DN cn=sync,o=O with the password in "
                  "/home/ann/.dsvalcpy.pw (-905; the command prints NWCallsInit returned "
                  "FFFFFC77)"},
        WordsCase{ldap::kLdapAuthMethodRefused,
                  "the server wants another kind of bind: set DSVALCPY_BIND_DN and "
                  "DSVALCPY_BIND_PASSWORD_FILE (-906; the command prints NWCallsInit returned "
                  "FFFFFC76)"},
        WordsCase{ldap::kLdapSchemaUnreadable,
                  "the server's subschema cannot be read by the bound identity (-907; the "
                  "command prints NWCallsInit returned FFFFFC75)"},
        WordsCase{ldap::kLdapModuleMissing,
                  "the LDAP tree's module /opt/dsvalcpy/lib/dsvalcpy/dsvalcpy-ldap.so cannot be "
                  "loaded: it belongs in lib/dsvalcpy/ beside the command's bin/, or beside the "
                  "command in a build folder (-908; the command prints NWCallsInit returned "
                  "FFFFFC74)"}),
    [](const testing::TestParamInfo<WordsCase>& info) {
      // GoogleTest takes only letters, digits and underscores in a test name, so the sign is
      // dropped: -801 becomes Code801. Names must also be unique, so a code can be listed only
      // once.
      return "Code" + std::to_string(-info.param.code);
    });

// Gives each test a fresh store on disk, filled through dstree's own init and load, and settings
// that name it. The resolve tests below derive from it and depend on exactly these objects.
class StoreCheckTest : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test reports on a store that was
  // only half made.
  void SetUp() override {
    ASSERT_EQ(Dstree({"--tree", tree_, "init"}).status, 0);
    // The objects are chosen for name lookup. Two are called Tamsk in different units, so the
    // context decides which one a short name means. Under O=O, Other is both a unit and a user, so
    // the name without types fits two objects. CN=Tamsk.OU=Other.O=O stands before its parent, and
    // the load must still succeed.
    WriteFile(folder_ / "tree.json", R"({"context": "OU=OU.O=O", "objects": [
      {"name": "O=O", "class": "Organization"},
      {"name": "OU=OU.O=O", "class": "Organizational Unit"},
      {"name": "CN=Tamsk.OU=OU.O=O", "class": "User"},
      {"name": "CN=Tamsk.OU=Other.O=O", "class": "Contractor"},
      {"name": "OU=Other.O=O", "class": "Organizational Unit"},
      {"name": "CN=Other.O=O", "class": "User"}]})");
    const DstreeResult loaded = Dstree({"--tree", tree_, "load", folder_ / "tree.json"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    settings_.tree = tree_;
  }

  // Has to be declared before tree_, whose initialiser uses it: members are initialised in the
  // order of their declaration.
  TempFolder folder_;
  const std::string tree_ = folder_ / "tree.db";
  trees::RunSettings settings_;
};

TEST_F(StoreCheckTest, OkNamesTheStoreThatOpened) {
  DstreeResult result = DstreeWith(settings_, {"check"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "ok: the store " + tree_ + "\n");
  EXPECT_EQ(result.err, "");
  // --tree stands in for DSVALCPY_TREE.
  result = DstreeWith({}, {"--tree", tree_, "check"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "ok: the store " + tree_ + "\n");

  // The default store, where the command finds it without DSVALCPY_TREE.
  trees::RunSettings defaults;
  // With no tree set, the store is looked for at dsvalcpy/tree.db below this folder. Running init
  // with the same settings puts it there, apart from the fixture's own tree.db, and check then
  // adds that it is the default store.
  defaults.xdgDataHome = folder_.path();
  ASSERT_EQ(DstreeWith(defaults, {"init"}).status, 0);
  result = DstreeWith(defaults, {"check"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "ok: the store " + (folder_ / "dsvalcpy/tree.db") +
                            " (the default store: DSVALCPY_TREE is unset)\n");
}

TEST_F(StoreCheckTest, AStoreThatDoesNotOpenIsSaidInWords) {
  // Mode 0620 lets the group write, which is enough for the store to be refused although its owner
  // is the one opening it.
  ASSERT_EQ(::chmod(tree_.c_str(), 0620), 0);
  DstreeResult result = DstreeWith(settings_, {"check"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  // The message names the file and the one fault found, where the general words for -811 list
  // three possible ones. The path stands unquoted in the chmod command because it holds nothing a
  // shell reads specially.
  EXPECT_EQ(result.err, "dstree: " + tree_ + ": unsafe store: " + tree_ +
                            " may be written by its group or others; take that away with: chmod "
                            "go-w " +
                            tree_ + " (-811; the command prints NWCallsInit returned FFFFFCD5)\n");

  trees::RunSettings missing;
  // With neither tree nor xdgDataHome set, the path is built from home as
  // .local/share/dsvalcpy/tree.db. The folder does not exist, so the result is a missing store,
  // -802.
  missing.home = folder_ / "nobody";
  result = DstreeWith(missing, {"check"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dstree: " + (folder_ / "nobody/.local/share/dsvalcpy/tree.db") +
                            ": there is no store here (make one with: dstree init) (-802; the "
                            "command prints NWCallsInit returned FFFFFCDE)\n");
  // Nothing here gives a path, so the message goes straight from the program's name to the words,
  // with no path between them.
  result = DstreeWith({}, {"check"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "dstree: no store is named: give --tree PATH, or set DSVALCPY_TREE or HOME (-801; the "
            "command prints NWCallsInit returned FFFFFCDF)\n");
}

// The name as typed, all that resolve prints for it, and the exit status: 0 when the object
// exists, 1 when it does not.
struct ResolveCase {
  const char* name;
  std::string out;
  int status;
};

// Names the case in failure messages.
void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in testing::Test a second
// time, beside the one StoreCheckTest already derives from.
class StoreResolveTest : public StoreCheckTest, public testing::WithParamInterface<ResolveCase> {};

// Under the store's default context OU=OU.O=O.
TEST_P(StoreResolveTest, PrintsTheFullNameAndWhetherItExists) {
  const DstreeResult result = DstreeWith(settings_, {"resolve", GetParam().name});
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_EQ(result.out, GetParam().out);
  // Holds for the cases with status 1 too: that no such object exists is an answer, printed on
  // standard output, and not an error message.
  EXPECT_EQ(result.err, "");
}

// A leading dot marks a full name; without one the context is appended, so Tamsk.OU.O becomes
// .Tamsk.OU.O.OU=OU.O=O and is not found. The full name keeps the spelling typed, while the exists
// line shows the stored one, as cn=tamsk does. A star is no wildcard: the name holding it gives
// -601, though two objects called Tamsk lie under O=O. The backslash in a\.b keeps that dot inside
// one part of the name.
INSTANTIATE_TEST_SUITE_P(
    Names, StoreResolveTest,
    testing::Values(
        ResolveCase{"Tamsk",
                    "full name: .Tamsk.OU=OU.O=O\nexists: CN=Tamsk.OU=OU.O=O, of class User\n", 0},
        ResolveCase{".Tamsk.Other.O",
                    "full name: .Tamsk.Other.O\nexists: CN=Tamsk.OU=Other.O=O, of class "
                    "Contractor\n",
                    0},
        ResolveCase{"cn=tamsk",
                    "full name: .cn=tamsk.OU=OU.O=O\nexists: CN=Tamsk.OU=OU.O=O, of class User\n",
                    0},
        ResolveCase{"Tamsk.OU.O",
                    "full name: .Tamsk.OU.O.OU=OU.O=O\nexists: no such object (-601)\n", 1},
        ResolveCase{".Tamsk.*.O", "full name: .Tamsk.*.O\nexists: no such object (-601)\n", 1},
        ResolveCase{"a\\.b", "full name: .a\\.b.OU=OU.O=O\nexists: no such object (-601)\n", 1}),
    [](const testing::TestParamInfo<ResolveCase>& info) {
      // The names hold dots, stars and equals signs, which a test name may not, so the cases are
      // numbered from 0 by their place in the list.
      return "Case" + std::to_string(info.index);
    });

TEST_F(StoreCheckTest, ResolveRefusesAMalformedNameAndAnAmbiguousOneIsSaid) {
  // The two dots leave an empty part between them. The name is refused before a full name is
  // printed, so standard output stays empty.
  DstreeResult result = DstreeWith(settings_, {"resolve", "Tamsk..O"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "dstree: Tamsk..O: not a well-formed name (-701)\n");
  // Both OU=Other.O=O and CN=Other.O=O fit. The name itself is well formed, so the full name is
  // printed and the ambiguity is reported on standard output, still with status 1.
  result = DstreeWith(settings_, {"resolve", ".Other.O"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "full name: .Other.O\nexists: the name matches more than one object; give it with "
            "types, such as CN=Name.O=Org (-702)\n");
}

}  // namespace
}  // namespace dsvalcpy::dstree
