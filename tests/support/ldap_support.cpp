/*
 * Gives LDAP tests their plumbing: it reads a fixture server's state file, runs the fixture script
 * and the LDAP client tools as child processes in a controlled environment, and stands in for
 * servers that refuse connections or give scripted answers. A ServerState supplies the URIs and
 * folder that AddEntries, LdapValues and CommandTreeUri use, and RunProcess carries the resets and
 * the client tools. BerLength and BerElementAt write and parse the framing for FakeLdapServer,
 * whose own thread shares its record of bytes and operations with the test under one mutex.
 * Failures go to gtest, so the helpers that check something belong inside a running test.
 */
#include "tests/support/ldap_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "dstree/base64.h"

extern char** environ;

namespace dsvalcpy::ldap::testing_support {

namespace {

// Only the first '=' splits a line, so a value may hold more of them: "ADMIN_DN=cn=a,o=O" gives
// the key ADMIN_DN and the value "cn=a,o=O". Lines without '=' are passed over, and the last of
// several lines with one key wins.
std::map<std::string, std::string> ReadKeyValues(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

}  // namespace

std::map<std::string, std::string> ReadStateValues(const std::string& path) {
  return ReadKeyValues(path);
}

ServerState ReadServerState(const std::string& path) {
  std::map<std::string, std::string> values = ReadKeyValues(path);
  // The expectations are not fatal: with a key missing, the test is marked failed but this still
  // returns, and operator[] below supplies an empty string for that field.
  for (const char* key : {"LDAP_URI", "LDAPI_URI", "ADMIN_DN", "ADMIN_PASSWORD_FILE", "DIR"}) {
    EXPECT_TRUE(values.count(key)) << "no " << key << " in " << path;
  }
  return {values["LDAP_URI"], values["LDAPI_URI"], values["ADMIN_DN"],
          values["ADMIN_PASSWORD_FILE"], values["DIR"]};
}

std::string CommandServerStatePath() {
  const char* path = std::getenv("DSVALCPY_E2E_LDAP_STATE");
  // A variable that is set but empty counts as unset here, as it does in the other lookups of
  // DSVALCPY_E2E_ settings.
  return path != nullptr && *path != '\0' ? path : DSVALCPY_LDAP_STATE;
}

bool CommandOverTcp() {
  // Any text that is not empty turns TCP on, even "0".
  for (const char* name : {"DSVALCPY_E2E_WINDOWS_COMMAND", "DSVALCPY_E2E_LDAP_OVER_TCP"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

bool WindowsCommand() {
  const char* windows = std::getenv("DSVALCPY_E2E_WINDOWS_COMMAND");
  return windows != nullptr && *windows != '\0';
}

// Call this only when WindowsCommand() is true, since the command's name is taken from the
// environment without a null check. The child's variables start from an empty map, not from this
// process's environment, so a nullopt in `environment` has nothing to remove.
ProcessResult RunWindowsCommand(const std::vector<std::string>& arguments,
                                const EnvironmentChanges& environment) {
  std::map<std::string, std::string> variables;
  for (const auto& [name, value] : environment) {
    if (value) variables[name] = *value;
  }
  for (const char* name : {"WINEPREFIX", "WINEDEBUG", "WINESERVER", "HOME", "PATH"}) {
    const char* value = std::getenv(name);
    // A value the test gave wins over the one this process inherited.
    if (value != nullptr && variables.count(name) == 0) variables[name] = value;
  }
  const char* wine = std::getenv("DSVALCPY_E2E_WINE");
  // The first word given to wine is the program to run; the command's own arguments follow it.
  std::vector<std::string> words{std::getenv("DSVALCPY_E2E_WINDOWS_COMMAND")};
  words.insert(words.end(), arguments.begin(), arguments.end());
  ProcessResult result =
      testing_e2e::RunProgram(wine != nullptr && *wine != '\0' ? wine : "wine", words, variables);
  // A Windows console program's lines end in CR LF; its output is the built command's when
  // every LF follows a CR. Otherwise it stays as it came, so that a comparison shows it all.
  for (std::string* text : {&result.out, &result.err}) {
    std::string plain;
    bool everyLineEnds = true;
    for (std::size_t i = 0; i < text->size(); ++i) {
      const char c = (*text)[i];
      // A CR goes only when an LF comes right after it, so a lone CR inside a line stays in
      // `plain`.
      if (c == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') continue;
      if (c == '\n' && (i == 0 || (*text)[i - 1] != '\r')) everyLineEnds = false;
      plain += c;
    }
    // "a\r\nb\r\n" becomes "a\nb\n", while "a\nb\r\n" is left whole, because its first LF has no
    // CR before it. Text without an LF comes out unchanged either way.
    if (everyLineEnds) *text = plain;
  }
  return result;
}

std::string CommandTreeUri(const ServerState& server, const std::string& context) {
  return (CommandOverTcp() ? server.ldapUri : server.ldapiUri) + "/" + context;
}

// `argv` must hold at least the program. The child's variables are a copy of this process's with
// the changes laid over it, so the changes never reach the test process itself.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const EnvironmentChanges& environment,
                         const testing_e2e::ProcessOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  testing_e2e::Process process(argv.at(0), {argv.begin() + 1, argv.end()}, variables, options);
  return process.Finish();
}

// Removals are listed by name from the variables set at the time of the call, so a variable set
// later is not covered. LDAPNOINIT makes libldap skip its configuration files and its LDAP*
// variables.
EnvironmentChanges IsolatedEnvironment() {
  EnvironmentChanges changes = {{"LDAPNOINIT", "1"}};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // LDAPCONF and LDAPRC are matched with their '=' so that only those exact names go, whereas
    // DSVALCPY_ is matched as a prefix.
    if (text.rfind("DSVALCPY_", 0) == 0 || text.rfind("LDAPCONF=", 0) == 0 ||
        text.rfind("LDAPRC=", 0) == 0) {
      changes[text.substr(0, text.find('='))] = std::nullopt;
    }
  }
  return changes;
}

EnvironmentChanges ConfiguredClientEnvironment() {
  EnvironmentChanges changes = IsolatedEnvironment();
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // LDAPNOINIT is passed over so that the entry from IsolatedEnvironment stays in the map with
    // the value 1. A caller that wants libldap to read its LDAPCONF has to set that entry to
    // nullopt.
    if (text.rfind("LDAP", 0) == 0 && text.rfind("LDAPNOINIT=", 0) != 0) {
      changes[text.substr(0, text.find('='))] = std::nullopt;
    }
  }
  return changes;
}

// The script runs in the inherited environment. ASSERT_EQ returns from this function alone, so a
// caller that must not go on after a failed reset has to check for a fatal failure itself.
void ResetServer(const std::string& fixtureScript, const std::string& statePath,
                 const std::string& ldifPath) {
  std::vector<std::string> command{fixtureScript, "reset", statePath};
  if (!ldifPath.empty()) command.push_back(ldifPath);
  const ProcessResult reset = RunProcess(command);
  ASSERT_EQ(reset.status, 0) << reset.err;
}

void ResetExampleTree(const std::string& fixtureScript, const std::string& statePath) {
  const ProcessResult reset = RunProcess({fixtureScript, "reset-example", statePath});
  ASSERT_EQ(reset.status, 0) << reset.err;
}

void AddEntries(const ServerState& server, const std::string& ldif) {
  // The file name is fixed, so each call overwrites the LDIF of the one before in the server's
  // folder.
  const std::string file = WriteFile(server.folder, "added-entries.ldif", ldif);
  const ProcessResult added =
      RunProcess({"ldapadd", "-Q", "-Y", "EXTERNAL", "-H", server.ldapiUri, "-f", file},
                 IsolatedEnvironment());
  ASSERT_EQ(added.status, 0) << added.err;
}

// `dn` must start with a three-character "cn=" and contain a comma, as the cn value is cut from
// between them: for "cn=G,ou=OU,o=O" the comma is at 4, so substr(3, 1) gives "G". A `count` of 0
// writes no member line at all.
std::string GroupLdif(const std::string& dn, std::size_t count, const std::string& memberPrefix) {
  std::string ldif =
      "dn: " + dn + "\nobjectClass: groupOfNames\ncn: " + dn.substr(3, dn.find(',') - 3) + "\n";
  for (std::size_t i = 0; i < count; ++i) {
    ldif += "member: " + memberPrefix + std::to_string(i) + ",ou=OU,o=O\n";
  }
  return ldif;
}

std::string DecodeBase64(std::string_view text) {
  std::optional<std::string> bytes = dstree::DecodeBase64(text);
  // The failure does not stop the test; the caller goes on with an empty string.
  if (!bytes) ADD_FAILURE() << "not base64: " << text;
  return bytes.value_or(std::string());
}

std::optional<std::vector<std::string>> LdapValues(const ServerState& server, const std::string& dn,
                                                   const std::string& attribute) {
  const ProcessResult search =
      RunProcess({"ldapsearch", "-Q", "-Y", "EXTERNAL", "-H", server.ldapiUri, "-LLL", "-o",
                  "ldif-wrap=no", "-b", dn, "-s", "base", "(objectClass=*)", attribute},
                 IsolatedEnvironment());
  if (search.status == 32) return std::nullopt;  // noSuchObject
  // Any other failure is recorded, and whatever values were printed are still returned. An entry
  // that lacks the attribute gives an empty vector, unlike the nullopt for a missing entry.
  EXPECT_EQ(search.status, 0) << search.err;
  std::vector<std::string> values;
  std::istringstream lines(search.out);
  std::string line;
  // The prefixes are compared with case, so `attribute` must be spelled as ldapsearch prints it.
  // LDIF marks a base64 value with two colons: "cn: x" holds the text itself, "cn:: eA==" its
  // encoding, and a bare "cn:" an empty value.
  const std::string plain = attribute + ": ";
  const std::string encoded = attribute + ":: ";
  const std::string empty = attribute + ":";
  while (std::getline(lines, line)) {
    if (line.rfind(encoded, 0) == 0) {
      values.push_back(DecodeBase64(line.substr(encoded.size())));
    } else if (line.rfind(plain, 0) == 0) {
      values.push_back(line.substr(plain.size()));
    } else if (line == empty) {
      values.emplace_back();
    }
  }
  return values;
}

std::string WriteFile(const std::string& folder, const std::string& name,
                      const std::string& content) {
  const std::string path = folder + "/" + name;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  EXPECT_TRUE(file.good()) << path;
  return path;
}

std::string WritePasswordFile(const std::string& folder, const std::string& name,
                              const std::string& content) {
  const std::string path = WriteFile(folder, name, content);
  // chmod sets the mode outright, whatever the umask or an earlier file of that name left.
  EXPECT_EQ(chmod(path.c_str(), 0600), 0) << path;
  return path;
}

RefusingPort::RefusingPort() {
  socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero in `address`, so the kernel picks a free one, which getsockname then
  // reports.
  EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  EXPECT_EQ(getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
  port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { close(socket_); }

// Lengths below 128 take one byte. Longer ones take a byte with the high bit set and the count of
// length bytes, then those bytes with the highest first: 300 is 0x012C and gives 82 01 2C.
std::string BerLength(std::size_t length) {
  if (length < 0x80) return std::string(1, static_cast<char>(length));
  std::string bytes;
  for (std::size_t rest = length; rest > 0; rest >>= 8) {
    bytes.insert(bytes.begin(), static_cast<char>(rest & 0xFF));
  }
  return static_cast<char>(0x80 | bytes.size()) + bytes;
}

// Reads a one-byte tag and the length after it. For 30 03 02 01 05 at 0, `content` is 2 and
// `length` 3, and all 5 bytes are there, so it returns true. The outputs may be changed even when
// it returns false, so use them only after true.
bool BerElementAt(const std::string& bytes, std::size_t at, std::size_t& content,
                  std::size_t& length) {
  if (bytes.size() < at + 2) return false;
  const auto first = static_cast<unsigned char>(bytes[at + 1]);
  content = at + 2;
  length = first;
  if (first & 0x80) {
    const std::size_t count = first & 0x7F;
    // A count of zero is BER's indefinite form, which is not handled; a count wider than size_t
    // could not be held in `length`.
    if (count == 0 || count > sizeof(std::size_t) || bytes.size() < content + count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      length = length << 8 | static_cast<unsigned char>(bytes[content + i]);
    }
    content += count;
  }
  return bytes.size() >= content + length;
}

FakeLdapServer::FakeLdapServer(Answer answer) : answer_(std::move(answer)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(listener_, 1), 0);
  socklen_t length = sizeof address;
  EXPECT_EQ(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
  port_ = ntohs(address.sin_port);
  EXPECT_EQ(pipe2(stop_, O_CLOEXEC), 0);
  // The thread starts last because Serve uses the listener, the pipe and the answer as soon as it
  // runs.
  thread_ = std::thread([this] { Serve(); });
}

FakeLdapServer::~FakeLdapServer() {
  const char stop = 0;
  // The byte wakes whichever poll Serve is waiting in. The join comes before the closes, so that
  // the thread cannot touch a descriptor whose number has been closed or reused.
  EXPECT_EQ(write(stop_[1], &stop, 1), 1);
  thread_.join();
  close(stop_[0]);
  close(stop_[1]);
  close(listener_);
}

std::string FakeLdapServer::Received() {
  std::unique_lock<std::mutex> lock(mutex_);
  // If no client ever connects, `ended_` stays false and this waits the full five seconds.
  endedChanged_.wait_for(lock, std::chrono::seconds(5), [this] { return ended_; });
  return received_;
}

std::vector<unsigned char> FakeLdapServer::Operations() {
  std::unique_lock<std::mutex> lock(mutex_);
  endedChanged_.wait_for(lock, std::chrono::seconds(5), [this] { return ended_; });
  return operations_;
}

// For message id 1, tag 0x61 and code 0 the bytes are 30 0C 02 01 01 61 07 0A 01 00 04 00 04 00.
// The result code is written as a single byte.
std::string FakeLdapServer::Result(int messageId, unsigned char responseTag, int resultCode) {
  std::string id;
  for (int rest = messageId; rest > 0 || id.empty(); rest >>= 8) {
    id.insert(id.begin(), static_cast<char>(rest & 0xFF));
  }
  // A BER INTEGER is signed, so an id whose top bit is set needs a zero byte in front: 200 is
  // written 00 C8, as C8 alone would be negative.
  if (static_cast<unsigned char>(id.front()) & 0x80) id.insert(id.begin(), '\0');
  const std::string result = std::string("\x0a\x01", 2) + static_cast<char>(resultCode) +
                             std::string("\x04\x00\x04\x00", 4);
  const std::string body = "\x02" + BerLength(id.size()) + id + static_cast<char>(responseTag) +
                           BerLength(result.size()) + result;
  return "\x30" + BerLength(body.size()) + body;
}

void FakeLdapServer::Serve() {
  pollfd waiting[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
  // A stop wins even when a client is waiting too.
  if (poll(waiting, 2, -1) <= 0 || waiting[1].revents != 0) return;
  const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  std::string pending;
  for (;;) {
    pollfd ends[2] = {{client, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(ends, 2, -1) <= 0 || ends[1].revents != 0) break;
    char chunk[65536];
    const ssize_t n = read(client, chunk, sizeof chunk);
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(chunk, static_cast<std::size_t>(n));
    }
    // Each whole request: a SEQUENCE of the message id (an INTEGER) and the operation.
    std::size_t content = 0;
    std::size_t length = 0;
    // One read may bring part of a request or several; whole ones are cut from the front of
    // `pending`, and a partial one waits there for the next read.
    while (BerElementAt(pending, 0, content, length)) {
      const std::string message = pending.substr(0, content + length);
      pending.erase(0, content + length);
      std::size_t idContent = 0;
      std::size_t idLength = 0;
      if (!BerElementAt(message, content, idContent, idLength) ||
          idContent + idLength >= message.size()) {
        continue;
      }
      int messageId = 0;
      for (std::size_t i = 0; i < idLength; ++i) {
        messageId = messageId << 8 | static_cast<unsigned char>(message[idContent + i]);
      }
      // The operation's tag is the byte right after the message id, which the check above has
      // shown to exist.
      const auto operation = static_cast<unsigned char>(message[idContent + idLength]);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        operations_.push_back(operation);
      }
      // The callback runs on this thread without the mutex held, so data it shares with the test
      // needs its own locking. The operation is already recorded by then.
      const std::string reply = answer_(messageId, operation);
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
      // would end the test process.
      if (!reply.empty()) send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
  }
  close(client);
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  endedChanged_.notify_all();
}

}  // namespace dsvalcpy::ldap::testing_support
