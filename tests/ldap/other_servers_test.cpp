// The built dsvalcpy against the directories people run besides OpenLDAP: one table of
// end-to-end cases, run against a private Samba AD DC (in a network namespace, over ldaps
// with the DC's own CA, bound as its administrator; tests/ldap/servers/samba_dc.sh) and a
// private 389 Directory Server (ldap:// on loopback, bound as its Directory Manager;
// tests/ldap/servers/dirsrv.sh). Each case compares the whole standard output and the exit
// status, then reads the destination back from the server and compares it with the source.
// A case puts the destination's attribute back as it found it, so no case depends on
// another having run first.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/directory_buffer.h"
#include "client/syntax_ids.h"
#include "dstree/base64.h"
#include "tests/support/ldap_support.h"

namespace dsvalcpy::ldap {
namespace {

using testing_support::EnvironmentChanges;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using Values = std::vector<std::string>;

struct Server {
  const char* name;
  const char* script;
  const char* state;
  bool inNamespace;    // clients run inside the server's namespace (script exec)
  const char* uriKey;  // the state's URI the command is given
  // LDIF of entries the cases need beyond the server's own data; added when missing.
  const char* extraEntries;
  // LDIF of replaces the cases need beyond the server's own data.
  const char* extraValues;
};

const Server kSamba{"Samba",
                    DSVALCPY_LDAP_SERVERS "/samba_dc.sh",
                    DSVALCPY_SAMBA_STATE,
                    true,
                    "LDAPS_URI",
                    "dn: CN=Grpempty,CN=Users,DC=DSVALCPY,DC=TEST\n"
                    "objectClass: group\n"
                    "sAMAccountName: Grpempty\n",
                    ""};
// 389's data is the OpenLDAP sample's, whose binary values are in `audio`; the DC's users
// hold theirs in jpegPhoto, and so do these two here.
const Server kDirsrv{"Dirsrv", DSVALCPY_LDAP_SERVERS "/dirsrv.sh", DSVALCPY_DIRSRV_STATE, false,
                     // A password goes in the clear only over a socket no one else can stand
                     // in for; the loopback port is any local user's to listen on.
                     "LDAPI_URI",
                     "dn: cn=Grpempty,o=O\n"
                     "objectClass: groupOfNames\n"
                     "cn: Grpempty\n",
                     "dn: cn=Tamsk,ou=OU,o=O\n"
                     "changetype: modify\n"
                     "replace: jpegPhoto\n"
                     "jpegPhoto:: AAH/DQpBAP8=\n"
                     "-\n"
                     "\n"
                     "dn: cn=Velder,ou=OU,o=O\n"
                     "changetype: modify\n"
                     "replace: jpegPhoto\n"
                     "jpegPhoto:: b2xkIGJhZGdl\n"
                     "-\n"};

// One object, by its DN on each server; the command is given the DN itself.
struct Entry {
  const char* samba;
  const char* dirsrv;
};

constexpr Entry kTamsk{"CN=Tamsk,CN=Users,DC=DSVALCPY,DC=TEST", "cn=Tamsk,ou=OU,o=O"};
constexpr Entry kVelder{"CN=Velder,CN=Users,DC=DSVALCPY,DC=TEST", "cn=Velder,ou=OU,o=O"};
constexpr Entry kSourceObj{"CN=SourceObj,CN=Users,DC=DSVALCPY,DC=TEST", "cn=SourceObj,ou=OU,o=O"};
constexpr Entry kDestObj{"CN=DestObj,CN=Users,DC=DSVALCPY,DC=TEST", "cn=DestObj,ou=OU,o=O"};
constexpr Entry kPollex{"CN=Pollex,CN=Users,DC=DSVALCPY,DC=TEST", "cn=Pollex,o=O"};
constexpr Entry kRudmer{"CN=Rudmer,CN=Users,DC=DSVALCPY,DC=TEST", "cn=Rudmer,o=O"};
constexpr Entry kGrpsrc{"CN=Grpsrc,CN=Users,DC=DSVALCPY,DC=TEST", "cn=Grpsrc,o=O"};
constexpr Entry kGrpdst{"CN=Grpdst,CN=Users,DC=DSVALCPY,DC=TEST", "cn=Grpdst,o=O"};
constexpr Entry kBiggrp{"CN=Biggrp,CN=Users,DC=DSVALCPY,DC=TEST", "cn=Biggrp,o=O"};
constexpr Entry kGrpempty{"CN=Grpempty,CN=Users,DC=DSVALCPY,DC=TEST", "cn=Grpempty,o=O"};
constexpr Entry kNobody{"CN=Nobody,CN=Users,DC=DSVALCPY,DC=TEST", "cn=Nobody,ou=OU,o=O"};

enum class Result {
  kCopied,              // Success with the attribute as the server spells it; dst == src
  kNothingToCopy,       // the source holds none: Success with the name as typed, dst unchanged
  kClassesDiffer,       // the class line; dst unchanged
  kMissingDestination,  // -601 from reading the destination; it is still not there
  // The source's values exceed one 64512-byte reply: -700 from the read, dst unchanged.
  kReplyTooLarge,
  // The values fit one reply, but their add changes do not fit one 64512-byte change
  // buffer, so no complete copy can be sent: the run stops before it changes anything,
  // with the line of the put the buffer refused (-711), naming dst; dst unchanged.
  kChangesTooLarge,
  kUnknownAttribute,  // -719 from the read of a name no schema defines; dst unchanged
};

// The client's reply and change buffers (directory/client_library.h).
constexpr std::size_t kBufferBytes = 64512;

// The put that refuses when the adds of these distinguished names go into one change
// buffer, as the run's check before its clear puts them: "NWDSPutChange" or "NWDSPutAttrVal".
std::string RefusedPut(const std::string& attribute, const Values& values) {
  client::DirectoryBuffer buffer;
  EXPECT_EQ(buffer.Init(directory::kBufferOperationModifyEntry), directory::kSuccess);
  for (const std::string& value : values) {
    if (buffer.PutChange(directory::kChangeAddValue, attribute) != directory::kSuccess) {
      return "NWDSPutChange";
    }
    if (buffer.PutAttrVal(client::kSyntaxDistinguishedName, value.c_str()) != directory::kSuccess) {
      return "NWDSPutAttrVal";
    }
  }
  ADD_FAILURE() << "the adds of " << values.size() << " values fit one change buffer";
  return "no put";
}

// The base classes the class line names on each server.
struct Classes {
  const char* source;
  const char* destination;
};

struct Case {
  const char* name;
  Entry source;
  Entry destination;
  const char* typed;     // the attribute as the command is given it
  const char* ldapName;  // as both servers' schemas spell it
  Result samba;
  Result dirsrv;
  std::size_t sourceValuesAtLeast = 1;  // for kCopied and the two that are too large
  Classes sambaClasses = {};
  Classes dirsrvClasses = {};
};

const Case kCases[] = {
    {"Title", kTamsk, kVelder, "Title", "title", Result::kCopied, Result::kCopied},
    {"TelephoneNumber", kPollex, kRudmer, "Telephone Number", "telephoneNumber", Result::kCopied,
     Result::kCopied},
    {"Description", kSourceObj, kDestObj, "Description", "description", Result::kCopied,
     Result::kCopied},
    {"MemberBetweenGroups", kGrpsrc, kGrpdst, "Member", "member", Result::kCopied, Result::kCopied,
     2},
    // More values than one ranged answer of an AD DC carries (1500), so the DC's answer must
    // be followed or refused, never taken in part. The DC's 1650 DNs of 41 bytes exceed one
    // reply; 389's of 25 bytes fit one, but 1650 adds of them do not fit one change buffer.
    {"MemberOfTheBigGroupIntoAnEmptyOne", kBiggrp, kGrpempty, "Member", "member",
     Result::kReplyTooLarge, Result::kChangesTooLarge, 1650},
    {"BinaryJpegPhoto", kTamsk, kVelder, "jpegPhoto", "jpegPhoto", Result::kCopied,
     Result::kCopied},
    // The base class is the most specific structural class the server lists.
    {"ClassesOfAUserAndAGroupDiffer",
     kVelder,
     kGrpdst,
     "Description",
     "description",
     Result::kClassesDiffer,
     Result::kClassesDiffer,
     1,
     {"user", "group"},
     {"inetOrgPerson", "groupOfNames"}},
    {"MissingDestination", kTamsk, kNobody, "Title", "title", Result::kMissingDestination,
     Result::kMissingDestination},
    {"AttributeTheSchemaLacks", kTamsk, kVelder, "Nosuchattr", "Nosuchattr",
     Result::kUnknownAttribute, Result::kUnknownAttribute},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
void PrintTo(const Server* server, std::ostream* out) { *out << server->name; }

Values Sorted(Values values) {
  std::sort(values.begin(), values.end());
  return values;
}

bool StartsWithFold(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

class OtherServersTest : public testing::TestWithParam<std::tuple<const Server*, Case>> {
 protected:
  void SetUp() override {
    state_ = testing_support::ReadStateValues(server().state);
    if (state_.count("SKIPPED")) GTEST_SKIP() << state_["SKIPPED"];
    for (const char* key : {"ADMIN_DN", "ADMIN_PASSWORD_FILE", "DIR", server().uriKey}) {
      ASSERT_TRUE(state_.count(key)) << "no " << key << " in " << server().state;
    }
    // Entries the cases need, made once per server run (a second add finds them: 68).
    const ProcessResult added =
        LdapTool("ldapadd", {"-f", Ldif("extra-entries.ldif", server().extraEntries)});
    ASSERT_TRUE(added.status == 0 || added.status == 68) << added.err;
    if (*server().extraValues != '\0') {
      const ProcessResult modified =
          LdapTool("ldapmodify", {"-f", Ldif("extra-values.ldif", server().extraValues)});
      ASSERT_EQ(modified.status, 0) << modified.err;
    }
  }

  void TearDown() override {
    if (!restoreDn_.empty()) Replace(restoreDn_, restoreAttribute_, restoreValues_);
  }

  const Server& server() const { return *std::get<0>(GetParam()); }
  const char* Dn(const Entry& entry) const {
    return &server() == &kSamba ? entry.samba : entry.dirsrv;
  }

  std::string Ldif(const std::string& name, const std::string& text) {
    return testing_support::WriteFile(state_["DIR"], name, text);
  }

  // argv run as a client of the server: inside its namespace, with libldap reading the
  // state's settings (the DC's CA), or on this host without any client settings.
  ProcessResult RunClient(std::vector<std::string> argv, EnvironmentChanges environment) {
    if (server().inNamespace) {
      argv.insert(argv.begin(), {server().script, "exec", server().state, "env", "-u", "LDAPNOINIT",
                                 "HOME=" + state_["DIR"], "LDAPCONF=" + state_["LDAP_CONF"]});
    }
    return RunProcess(argv, environment);
  }

  // An OpenLDAP tool as the server's administrator: over ldaps in the DC's namespace, and
  // over 389's socket with SASL EXTERNAL (which is its Directory Manager there).
  ProcessResult LdapTool(const std::string& tool, const std::vector<std::string>& args) {
    std::vector<std::string> argv{tool};
    if (server().inNamespace) {
      argv.insert(argv.end(), {"-x", "-H", state_["LDAPS_URI"], "-D", state_["ADMIN_DN"], "-y",
                               state_["ADMIN_PASSWORD_FILE"]});
    } else {
      argv.insert(argv.end(), {"-Q", "-Y", "EXTERNAL", "-H", state_["LDAPI_URI"]});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return RunClient(argv, testing_support::ConfiguredClientEnvironment());
  }

  // The values of one attribute, byte for byte; nullopt when the entry is not there.
  std::optional<Values> ValuesOf(const std::string& dn, const std::string& attribute) {
    const ProcessResult search = LdapTool(
        "ldapsearch",
        {"-LLL", "-o", "ldif-wrap=no", "-b", dn, "-s", "base", "(objectClass=*)", attribute});
    if (search.status == 32) return std::nullopt;  // noSuchObject
    EXPECT_EQ(search.status, 0) << search.err;
    Values values;
    std::istringstream lines(search.out);
    std::string line;
    while (std::getline(lines, line)) {
      if (StartsWithFold(line, attribute + ":: ")) {
        values.push_back(testing_support::DecodeBase64(line.substr(attribute.size() + 3)));
      } else if (StartsWithFold(line, attribute + ": ")) {
        values.push_back(line.substr(attribute.size() + 2));
      }
    }
    return values;
  }

  void Replace(const std::string& dn, const std::string& attribute, const Values& values) {
    std::string ldif = "dn: " + dn + "\nchangetype: modify\nreplace: " + attribute + "\n";
    for (const std::string& value : values) {
      ldif += attribute + ":: " + dstree::EncodeBase64(value) + "\n";
    }
    ldif += "-\n";
    const ProcessResult modified = LdapTool("ldapmodify", {"-f", Ldif("restore.ldif", ldif)});
    EXPECT_EQ(modified.status, 0) << "cannot put " << dn << " back: " << modified.err;
  }

  ProcessResult RunCommand(const Case& c) {
    EnvironmentChanges environment = testing_support::ConfiguredClientEnvironment();
    environment["DSVALCPY_TREE"] = state_[server().uriKey];
    environment["DSVALCPY_BIND_DN"] = state_["ADMIN_DN"];
    environment["DSVALCPY_BIND_PASSWORD_FILE"] = state_["ADMIN_PASSWORD_FILE"];
    return RunClient({DSVALCPY_BINARY, Dn(c.source), Dn(c.destination), c.typed}, environment);
  }

  std::map<std::string, std::string> state_;
  std::string restoreDn_;
  std::string restoreAttribute_;
  Values restoreValues_;
};

TEST_P(OtherServersTest, RunsTheCommand) {
  const Case& c = std::get<1>(GetParam());
  const std::string source = Dn(c.source);
  const std::string destination = Dn(c.destination);
  const std::optional<Values> from = ValuesOf(source, c.ldapName);
  const std::optional<Values> before = ValuesOf(destination, c.ldapName);
  ASSERT_TRUE(from) << "no " << source;

  const Result result = &server() == &kSamba ? c.samba : c.dirsrv;
  std::size_t sourceBytes = 0;
  for (const std::string& value : *from) sourceBytes += value.size();
  std::string out;
  int status = 1;
  switch (result) {
    case Result::kCopied:
      ASSERT_TRUE(before) << "no " << destination;
      ASSERT_GE(from->size(), c.sourceValuesAtLeast);
      ASSERT_NE(Sorted(*from), Sorted(*before)) << "the case would pass with nothing copied";
      out = "Success! Synchronized: " + source + " \"" + c.ldapName + "\" -> " + destination + "\n";
      status = 0;
      break;
    case Result::kNothingToCopy:
      ASSERT_TRUE(before) << "no " << destination;
      ASSERT_EQ(*from, Values{});
      out = "Success! Synchronized: " + source + " \"" + c.typed + "\" -> " + destination + "\n";
      status = 0;
      break;
    case Result::kClassesDiffer: {
      ASSERT_TRUE(before) << "no " << destination;
      ASSERT_NE(Sorted(*from), Sorted(*before)) << "the case would pass with nothing copied";
      const Classes& classes = &server() == &kSamba ? c.sambaClasses : c.dirsrvClasses;
      out = "Error! Object classes are different. " + source + " is class: '" + classes.source +
            "'.  " + destination + " is class: '" + classes.destination + "'.\n";
      break;
    }
    case Result::kMissingDestination:
      ASSERT_FALSE(before) << destination << " is there";
      out = "Error! " + destination + " -NWDSReadObjectInfo returned -601.\n";
      break;
    case Result::kReplyTooLarge:
      ASSERT_TRUE(before) << "no " << destination;
      ASSERT_GE(from->size(), c.sourceValuesAtLeast);
      ASSERT_GT(sourceBytes, kBufferBytes);
      out = "Error! " + source + " -NWDSRead returned -700.\n";
      break;
    case Result::kChangesTooLarge:
      ASSERT_TRUE(before) << "no " << destination;
      ASSERT_GE(from->size(), c.sourceValuesAtLeast);
      ASSERT_LT(sourceBytes + from->size(), kBufferBytes);
      ASSERT_GT(sourceBytes + from->size() * (std::string(c.ldapName).size() + 13), kBufferBytes);
      out = "Error! " + destination + " -" + RefusedPut(c.ldapName, *from) + " returned -711.\n";
      break;
    case Result::kUnknownAttribute:
      ASSERT_TRUE(before) << "no " << destination;
      out = "Error! " + source + " -NWDSRead returned -719.\n";
      break;
  }
  if (before) {
    restoreDn_ = destination;
    restoreAttribute_ = c.ldapName;
    restoreValues_ = *before;
  }

  const ProcessResult run = RunCommand(c);
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, status);

  const std::optional<Values> after = ValuesOf(destination, c.ldapName);
  if (result == Result::kMissingDestination) {
    EXPECT_FALSE(after) << destination << " was made";
  } else {
    ASSERT_TRUE(after) << destination << " is gone";
    EXPECT_EQ(Sorted(*after), Sorted(result == Result::kCopied ? *from : *before));
  }
  const std::optional<Values> sourceAfter = ValuesOf(source, c.ldapName);
  ASSERT_TRUE(sourceAfter) << source << " is gone";
  EXPECT_EQ(Sorted(*sourceAfter), Sorted(*from)) << "the source changed";
  if (after && before && Sorted(*after) == Sorted(*before)) restoreDn_.clear();
}

INSTANTIATE_TEST_SUITE_P(Samba, OtherServersTest,
                         testing::Combine(testing::Values(&kSamba), testing::ValuesIn(kCases)),
                         [](const testing::TestParamInfo<OtherServersTest::ParamType>& info) {
                           return std::string(std::get<1>(info.param).name);
                         });
INSTANTIATE_TEST_SUITE_P(Dirsrv, OtherServersTest,
                         testing::Combine(testing::Values(&kDirsrv), testing::ValuesIn(kCases)),
                         [](const testing::TestParamInfo<OtherServersTest::ParamType>& info) {
                           return std::string(std::get<1>(info.param).name);
                         });

}  // namespace
}  // namespace dsvalcpy::ldap
