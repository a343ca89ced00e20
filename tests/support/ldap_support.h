#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace dsvalcpy::ldap::testing_support {

// A private server that slapd_fixture.sh started, as its state file describes it.
struct ServerState {
  std::string ldapUri;   // ldap://127.0.0.1:PORT
  std::string ldapiUri;  // ldapi:// on the socket in the server's folder
  std::string adminDn;
  std::string adminPasswordFile;
  std::string folder;
};

// Reads the state file; a missing file or key fails the calling test.
ServerState ReadServerState(const std::string& path);

// A state file's KEY=VALUE lines; empty when the file is missing. A fixture whose server
// cannot run here leaves only SKIPPED=REASON in it.
std::map<std::string, std::string> ReadStateValues(const std::string& path);

using testing_e2e::ProcessResult;

// Environment changes for a child: a value sets the variable, nullopt removes it.
using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

// Runs `argv` with this process's environment changed as given, without a shell, and
// waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const EnvironmentChanges& environment = {},
                         const testing_e2e::ProcessOptions& options = {});

// The environment in which the LDAP tools and the command see only what a test sets: no
// ldap.conf or .ldaprc of the machine or the user, no DSVALCPY_ setting from outside.
EnvironmentChanges IsolatedEnvironment();

// The same for a client that runs with LDAPNOINIT unset, so that libldap reads the
// LDAPCONF a test gives it: every other LDAP* variable of the caller's (LDAPTLS_REQCERT,
// LDAPURI, ...) is removed too, as libldap would read it then.
EnvironmentChanges ConfiguredClientEnvironment();

// The state file of the server the command's end-to-end tables run against: the one
// DSVALCPY_E2E_LDAP_STATE names (a server that scripts/test-windows started), else the
// suite's own (DSVALCPY_LDAP_STATE).
std::string CommandServerStatePath();

// Whether the command reaches that server over TCP, binding anonymously, instead of over its
// socket as the process's user: when DSVALCPY_E2E_WINDOWS_COMMAND names the Windows build's
// command (which has no local socket to reach it by), or DSVALCPY_E2E_LDAP_OVER_TCP is set
// (to run the same with the built command). The server must then be one of the fixture's
// anonymous role (slapd_fixture.sh), which lets anonymous clients write.
bool CommandOverTcp();

// Whether DSVALCPY_E2E_WINDOWS_COMMAND names the Windows build's command.
bool WindowsCommand();

// Runs that command under wine (DSVALCPY_E2E_WINE, else wine on the PATH) as
// tests/support/e2e_support.h's RunDsvalcpy does: with the variables `environment` sets and
// the run's wine settings alone, its CR LF line ends read as LF when every line has one.
ProcessResult RunWindowsCommand(const std::vector<std::string>& arguments,
                                const EnvironmentChanges& environment);

// The DSVALCPY_TREE of the command for `server` and the naming context `context` (empty: the
// root), over the socket or over TCP as CommandOverTcp says.
std::string CommandTreeUri(const ServerState& server, const std::string& context);

// Puts the server back to the sample (slapd_fixture.sh reset); given `ldifPath`, empties it
// and loads that file's entries instead.
void ResetServer(const std::string& fixtureScript, const std::string& statePath,
                 const std::string& ldifPath = "");

// Puts the server's second tree, dc=example,dc=org, back to example.ldif
// (slapd_fixture.sh reset-example).
void ResetExampleTree(const std::string& fixtureScript, const std::string& statePath);

// The values of one attribute of one entry, read with ldapsearch over the server's socket
// as its administrator, byte for byte (binary values included). nullopt when the entry is
// not there.
std::optional<std::vector<std::string>> LdapValues(const ServerState& server, const std::string& dn,
                                                   const std::string& attribute);

// Adds the entries of `ldif` over the server's socket as the process's user; a refusal
// fails the calling test.
void AddEntries(const ServerState& server, const std::string& ldif);

// The LDIF of a groupOfNames `dn` whose `count` members are numbered from 0, each member
// DN made as `memberPrefix` + number + ",ou=OU,o=O".
std::string GroupLdif(const std::string& dn, std::size_t count, const std::string& memberPrefix);

// The bytes of padded standard base64 text, as LDIF and tree files hold them; a test
// failure for any other text.
std::string DecodeBase64(std::string_view text);

// A file holding `content`, created in a folder that the fixture removes with it.
std::string WriteFile(const std::string& folder, const std::string& name,
                      const std::string& content);

// The same, kept as a password file must be: readable and writable by its owner alone.
std::string WritePasswordFile(const std::string& folder, const std::string& name,
                              const std::string& content);

// A loopback port on which nothing listens: the socket holds it without listening, so a
// connection to it is refused at once, and no other process can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int socket_ = -1;
  int port_ = 0;
};

// The length octets of a BER element of `length` bytes.
std::string BerLength(std::size_t length);

// Where the content of the BER element at `at` in `bytes` begins and how long it is; false
// while the element has not all arrived.
bool BerElementAt(const std::string& bytes, std::size_t at, std::size_t& content,
                  std::size_t& length);

// A process of anyone's standing in for an LDAP server on a free loopback port, as any local
// user can make one: it accepts one connection, keeps every byte the client sends, and
// answers each whole request as `answer` says. Serves on a thread of its own until the
// object goes.
class FakeLdapServer {
 public:
  // The bytes to send back for one request, given its message id and its protocol
  // operation's tag (0x60 bind, 0x63 search, 0x66 modify, 0x77 extended); empty to send
  // nothing and let the client wait.
  using Answer = std::function<std::string(int messageId, unsigned char operation)>;

  explicit FakeLdapServer(Answer answer);
  ~FakeLdapServer();
  FakeLdapServer(const FakeLdapServer&) = delete;
  FakeLdapServer& operator=(const FakeLdapServer&) = delete;

  int port() const { return port_; }
  // Everything the client sent, once its connection has ended (or, should it not end within
  // a few seconds, so far).
  std::string Received();
  // The operation tags of the whole requests among them, in order.
  std::vector<unsigned char> Operations();

  // An answer of the LDAPResult form (bind, modify, extended and search-done responses):
  // the message id, the response's tag, the result code, an empty DN and message.
  static std::string Result(int messageId, unsigned char responseTag, int resultCode);

 private:
  void Serve();

  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  int stop_[2] = {-1, -1};  // a pipe: written to end the serving thread
  std::mutex mutex_;
  std::string received_;
  std::vector<unsigned char> operations_;
  bool ended_ = false;  // the client's connection has ended
  std::condition_variable endedChanged_;
  std::thread thread_;
};

}  // namespace dsvalcpy::ldap::testing_support
