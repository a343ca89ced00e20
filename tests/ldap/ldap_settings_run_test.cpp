// The command's LDAP settings, through the built dsvalcpy: binds that succeed, and the
// refusals that NWCallsInit reports with the code of the README's table.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/ldap_support.h"

namespace dsvalcpy::ldap {
namespace {

using testing_support::EnvironmentChanges;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using Values = std::vector<std::string>;

class LdapSettingsRunTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = testing_support::ReadServerState(DSVALCPY_LDAP_STATE);
    testing_support::ResetServer(DSVALCPY_LDAP_FIXTURE, DSVALCPY_LDAP_STATE);
  }

  testing_support::ServerState server_;
};

TEST_F(LdapSettingsRunTest, BindsAndRefusals) {
  const std::string wrongPassword = "not-the-password";
  const std::string wrongFile =
      testing_support::WritePasswordFile(server_.folder, "run-test.password", wrongPassword + "\n");
  const std::string port = server_.ldapUri.substr(server_.ldapUri.rfind(':') + 1);
  testing_support::RefusingPort refusing;
  struct Case {
    const char* what;
    EnvironmentChanges settings;
    const char* out;
    int status;
    Values titles;  // Velder's titles afterwards
  };
  const Values kUntouched = {"Clerk"};
  const Values kCopied = {"Engineer", "Lead"};
  const Case cases[] = {
      {"the administrator's password over the socket",
       {{"DSVALCPY_TREE", server_.ldapiUri},
        {"DSVALCPY_BIND_DN", server_.adminDn},
        {"DSVALCPY_BIND_PASSWORD_FILE", server_.adminPasswordFile}},
       "Success! Synchronized: .Tamsk.OU.O \"title\" -> .Velder.OU.O\n",
       0,
       kCopied},
      // Any local user may listen on a loopback port from 1024 on; the server's port offers
      // no StartTLS, so the password stays here.
      {"the administrator's password to a loopback port any user may listen on",
       {{"DSVALCPY_TREE", server_.ldapUri},
        {"DSVALCPY_BIND_DN", server_.adminDn},
        {"DSVALCPY_BIND_PASSWORD_FILE", server_.adminPasswordFile}},
       "\nNWCallsInit returned FFFFFC78",
       1,
       kUntouched},
      {"SASL EXTERNAL over the socket",
       {{"DSVALCPY_TREE", server_.ldapiUri}},
       "Success! Synchronized: .Tamsk.OU.O \"title\" -> .Velder.OU.O\n",
       0,
       kCopied},
      {"a wrong password",
       {{"DSVALCPY_TREE", server_.ldapiUri},
        {"DSVALCPY_BIND_DN", server_.adminDn},
        {"DSVALCPY_BIND_PASSWORD_FILE", wrongFile}},
       "\nNWCallsInit returned FFFFFC77",
       1,
       kUntouched},
      {"nothing listening on the port",
       {{"DSVALCPY_TREE", "ldap://127.0.0.1:" + std::to_string(refusing.port())}},
       "\nNWCallsInit returned FFFFFC7B",
       1,
       kUntouched},
      // 2130706433 is 127.0.0.1 as one number, which the bind rule does not take for a
      // local host: the password would need TLS, which this server does not offer.
      {"a password bind to a host not known to be local",
       {{"DSVALCPY_TREE", "ldap://2130706433:" + port},
        {"DSVALCPY_BIND_DN", server_.adminDn},
        {"DSVALCPY_BIND_PASSWORD_FILE", server_.adminPasswordFile}},
       "\nNWCallsInit returned FFFFFC78",
       1,
       kUntouched},
      // A folder opens like a file; reading it must not end the run with an exception.
      {"a folder for a password file",
       {{"DSVALCPY_TREE", server_.ldapUri},
        {"DSVALCPY_BIND_DN", server_.adminDn},
        {"DSVALCPY_BIND_PASSWORD_FILE", server_.folder}},
       "\nNWCallsInit returned FFFFFC79",
       1,
       kUntouched},
      {"a bind DN without a password file",
       {{"DSVALCPY_TREE", server_.ldapUri}, {"DSVALCPY_BIND_DN", server_.adminDn}},
       "\nNWCallsInit returned FFFFFC7A",
       1,
       kUntouched},
      {"two URIs",
       {{"DSVALCPY_TREE", server_.ldapUri + " " + server_.ldapiUri}},
       "\nNWCallsInit returned FFFFFC7C",
       1,
       kUntouched},
      // Anonymous reads pass; the server wants a bind for the first change.
      {"anonymous",
       {{"DSVALCPY_TREE", server_.ldapUri}},
       "Error! .Velder.OU.O -NWDSModifyObject returned -906.\n",
       1,
       kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::ResetServer(DSVALCPY_LDAP_FIXTURE, DSVALCPY_LDAP_STATE);
    EnvironmentChanges environment = testing_support::IsolatedEnvironment();
    for (const auto& [name, value] : c.settings) environment[name] = value;
    const ProcessResult run =
        RunProcess({DSVALCPY_BINARY, ".Tamsk.OU.O", ".Velder.OU.O", "Title"}, environment);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.find(wrongPassword), std::string::npos);
    EXPECT_EQ(testing_support::LdapValues(server_, "cn=Velder,ou=OU,o=O", "title"), c.titles);
  }
}

// A second private server that logs every connection and bind it gets: the one a list of
// URLs would fall over to. Stopped by its process id when the test ends.
class WitnessServer {
 public:
  WitnessServer() : state_(std::string(DSVALCPY_LDAP_STATE) + ".witness") {
    const ProcessResult start = RunProcess({DSVALCPY_LDAP_FIXTURE, "start", state_, "witness"});
    EXPECT_EQ(start.status, 0) << start.err;
    server = testing_support::ReadServerState(state_);
    std::ifstream file(state_);
    for (std::string line; std::getline(file, line);) {
      if (line.rfind("LOG=", 0) == 0) log_ = line.substr(4);
    }
    EXPECT_FALSE(log_.empty());
  }
  ~WitnessServer() { RunProcess({DSVALCPY_LDAP_FIXTURE, "stop", state_}); }
  WitnessServer(const WitnessServer&) = delete;
  WitnessServer& operator=(const WitnessServer&) = delete;

  std::string Log() const {
    std::ifstream file(log_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::string port() const { return server.ldapUri.substr(server.ldapUri.rfind(':') + 1); }

  testing_support::ServerState server;

 private:
  std::string state_;
  std::string log_;
};

// A setting that holds a list of URLs once sent the password, in the clear, to whatever
// URL came second when the first could not be reached, while the bind rule had looked only
// at the first. Now any list is refused before anything connects, and the second server
// sees no connection at all.
TEST_F(LdapSettingsRunTest, AListOfUrlsIsRefusedAndNoBindReachesTheSecondServer) {
  WitnessServer witness;
  // The fixture's own loading of the sample comes before the runs.
  const std::size_t before = witness.Log().size();
  ASSERT_NE(witness.Log().find("slapd starting"), std::string::npos);
  testing_support::RefusingPort refusing;
  const std::string first = "ldap://127.0.0.1:" + std::to_string(refusing.port()) + "/o=O";
  // 2130706433 is 127.0.0.1 written as one number: a host the bind rule does not take for
  // a local one, which it would refuse a password for if it were asked.
  const std::string second = "ldap://2130706433:" + witness.port() + "/o=O";
  const std::string lists[] = {
      first + " " + second,
      first + "\t" + second,
      first + "," + second,
      "ldap://127.0.0.1:" + std::to_string(refusing.port()) +
          ",ldap://2130706433:" + witness.port(),
      first + " " + witness.server.ldapUri + "/o=O",
  };
  for (const std::string& list : lists) {
    SCOPED_TRACE(list);
    EnvironmentChanges environment = testing_support::IsolatedEnvironment();
    environment["DSVALCPY_TREE"] = list;
    environment["DSVALCPY_BIND_DN"] = witness.server.adminDn;
    // The second server's own password: the bind would succeed there.
    environment["DSVALCPY_BIND_PASSWORD_FILE"] = witness.server.adminPasswordFile;
    const ProcessResult run =
        RunProcess({DSVALCPY_BINARY, ".Tamsk.OU.O", ".Velder.OU.O", "Title"}, environment);
    EXPECT_EQ(run.out, "\nNWCallsInit returned FFFFFC7C");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
  }
  // The fixture's own loading (over its socket, bound by SASL EXTERNAL) may still reach the
  // log after `before`; a run's connection would come over TCP, and its bind as the admin.
  const std::string log = witness.Log().substr(before);
  EXPECT_EQ(witness.Log().find("ACCEPT from IP="), std::string::npos) << log;
  EXPECT_EQ(log.find("BIND dn=\"cn=admin"), std::string::npos) << log;
  EXPECT_EQ(testing_support::LdapValues(witness.server, "cn=Velder,ou=OU,o=O", "title"),
            Values{"Clerk"});
}

// A password goes in the clear only where no other user's process can be listening in the
// server's place: a local socket in a folder that only its owner may write, never a socket
// reached through a folder others may write (as anyone may in /tmp), nor a loopback port from
// 1024 on. The server logs every bind it gets: only the run over its own socket's folder
// reaches it.
TEST_F(LdapSettingsRunTest, APasswordGoesOnlyWhereNoOtherUserCanListen) {
  WitnessServer witness;
  const std::string socket = witness.server.folder + "/ldapi";
  auto linkedFrom = [&socket](const std::string& folder, mode_t mode) {
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
    EXPECT_EQ(::symlink(socket.c_str(), (folder + "/ldapi").c_str()), 0) << folder;
    std::string uri = "ldapi://";
    for (char c : folder + "/ldapi") uri += c == '/' ? std::string("%2F") : std::string(1, c);
    return uri + "/o=O";
  };
  struct Case {
    std::string what;
    std::string tree;
    const char* out;
    int status;
  };
  const char* kRefused = "\nNWCallsInit returned FFFFFC78";
  const Case cases[] = {
      {"a loopback port above 1023", witness.server.ldapUri + "/o=O", kRefused, 1},
      {"the socket through a folder anyone may write",
       linkedFrom(witness.server.folder + "/anyone", 01777), kRefused, 1},
      {"the socket through a folder its group may write",
       linkedFrom(witness.server.folder + "/group", 0770), kRefused, 1},
      {"the socket through a folder only its owner may write",
       linkedFrom(witness.server.folder + "/owner", 0755),
       "Success! Synchronized: .Tamsk.OU.O \"title\" -> .Velder.OU.O\n", 0},
  };
  const std::size_t before = witness.Log().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnvironmentChanges environment = testing_support::IsolatedEnvironment();
    environment["DSVALCPY_TREE"] = c.tree;
    environment["DSVALCPY_BIND_DN"] = witness.server.adminDn;
    environment["DSVALCPY_BIND_PASSWORD_FILE"] = witness.server.adminPasswordFile;
    const ProcessResult run =
        RunProcess({DSVALCPY_BINARY, ".Tamsk.OU.O", ".Velder.OU.O", "Title"}, environment);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
  }
  // The last case's bind is the only one; the server may still be writing it.
  const std::string bind = "BIND dn=\"" + witness.server.adminDn + "\" method=128";
  std::string log;
  for (int i = 0; i < 50 && log.find(bind) == std::string::npos; ++i) {
    ::usleep(20000);
    log = witness.Log().substr(before);
  }
  const std::size_t first = log.find(bind);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(bind, first + 1), std::string::npos) << log;
}

// With descriptor 1 closed (`>&-`), the connection to the server once took its number, and
// the run's line went into the connection: the server saw bytes that are no request and
// dropped the connection without the run's unbind. Now descriptor 1 is /dev/null, the
// connection ends with its unbind, and the status still tells the outcome.
TEST_F(LdapSettingsRunTest, AClosedStdoutKeepsTheLineOutOfTheConnection) {
  WitnessServer witness;
  struct Case {
    const char* attribute;
    int status;
    Values titles;  // Velder's afterwards
  };
  const Case cases[] = {
      {"Title", 0, {"Engineer", "Lead"}},
      {"Tilte", 1, {"Engineer", "Lead"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    const std::size_t before = witness.Log().size();
    EnvironmentChanges environment = testing_support::IsolatedEnvironment();
    environment["DSVALCPY_TREE"] = witness.server.ldapiUri;
    testing_e2e::ProcessOptions options;
    options.stdoutEnd = testing_e2e::ProcessOptions::Stdout::kClosed;
    const ProcessResult run = RunProcess(
        {DSVALCPY_BINARY, ".Tamsk.OU.O", ".Velder.OU.O", c.attribute}, environment, options);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(testing_support::LdapValues(witness.server, "cn=Velder,ou=OU,o=O", "title"),
              c.titles);
    // The server writes its log as it goes; the run's connection has ended by now, but its
    // last lines may still be on their way.
    std::string log;
    for (int i = 0; i < 50 && log.find(" closed") == std::string::npos; ++i) {
      ::usleep(20000);
      log = witness.Log().substr(before);
    }
    EXPECT_NE(log.find("UNBIND"), std::string::npos) << log;
    EXPECT_EQ(log.find("connection lost"), std::string::npos) << log;
  }
}

// The size of the whole LDAP message at the start of `bytes` (a BER SEQUENCE), or 0 while it
// has not all arrived.
std::size_t MessageSize(const std::string& bytes) {
  if (bytes.size() < 2) return 0;
  const auto first = static_cast<unsigned char>(bytes[1]);
  std::size_t header = 2;
  std::size_t length = first;
  if (first & 0x80) {
    const std::size_t count = first & 0x7F;
    if (bytes.size() < 2 + count) return 0;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
    }
    header += count;
  }
  return bytes.size() >= header + length ? header + length : 0;
}

// The protocol operation's tag of a whole message: after the message id, an INTEGER.
unsigned char OperationTag(const std::string& message) {
  const auto first = static_cast<unsigned char>(message[1]);
  const std::size_t header = 2 + ((first & 0x80) ? (first & 0x7F) : 0);
  const std::size_t idLength = static_cast<unsigned char>(message[header + 1]);
  return static_cast<unsigned char>(message[header + 2 + idLength]);
}

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  return address;
}

// The ldapi URI of a socket path.
std::string LdapiUri(const std::string& path) {
  std::string encoded;
  for (char c : path) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
  return "ldapi://" + encoded;
}

// A local socket in front of the server's own that forwards one connection both ways and,
// right after it has passed on the server's answer to the first modify (the clear), ends
// the connection as a server that dies would: the run's next request meets a closed
// socket. This makes the moment deterministic; killing slapd itself could not be timed
// between two requests of a running command.
class DyingServerProxy {
 public:
  DyingServerProxy(const std::string& path, const std::string& serverSocket) : path_(path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = SocketAddress(path);
    ::unlink(path.c_str());
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    thread_ = std::thread([this, serverSocket] { Serve(serverSocket); });
  }
  ~DyingServerProxy() {
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  DyingServerProxy(const DyingServerProxy&) = delete;
  DyingServerProxy& operator=(const DyingServerProxy&) = delete;

  // Whether the connection was ended after the clear's answer.
  bool ended() const { return ended_; }

 private:
  void Serve(const std::string& serverSocket) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 30000) != 1) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = SocketAddress(serverSocket);
    if (client < 0 ||
        ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(client);
      ::close(server);
      return;
    }
    constexpr unsigned char kModifyResponse = 0x67;  // [APPLICATION 7], constructed
    std::string fromServer;
    bool open = true;
    while (open) {
      pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(ends, 2, 30000) <= 0) break;
      char chunk[65536];
      if (ends[0].revents != 0) {
        const ssize_t n = ::read(client, chunk, sizeof chunk);
        if (n <= 0 || ::send(server, chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
      }
      if (ends[1].revents != 0) {
        const ssize_t n = ::read(server, chunk, sizeof chunk);
        if (n <= 0) break;
        fromServer.append(chunk, static_cast<std::size_t>(n));
        for (std::size_t size = MessageSize(fromServer); size > 0; size = MessageSize(fromServer)) {
          const std::string message = fromServer.substr(0, size);
          fromServer.erase(0, size);
          ::send(client, message.data(), message.size(), MSG_NOSIGNAL);
          if (OperationTag(message) == kModifyResponse) {
            ended_ = true;
            open = false;
            break;
          }
        }
      }
    }
    ::close(client);
    ::close(server);
  }

  std::string path_;
  int listener_ = -1;
  std::thread thread_;
  bool ended_ = false;
};

// The server dies between the clear and the first add: the add's write meets a closed
// connection. That once ended the run by SIGPIPE (status 141, no line) with the destination
// already cleared; now it is the add's error line and status 1. The clear went with the
// first add as one replace, which the server answered before it died: the destination
// holds the first value, and nothing is undone.
TEST_F(LdapSettingsRunTest, AServerThatDiesAfterTheClearGivesTheAddsErrorLine) {
  const std::string proxySocket = server_.folder + "/dying";
  bool ended = false;
  ProcessResult run;
  {
    DyingServerProxy proxy(proxySocket, server_.folder + "/ldapi");
    EnvironmentChanges environment = testing_support::IsolatedEnvironment();
    environment["DSVALCPY_TREE"] = LdapiUri(proxySocket);
    run = RunProcess({DSVALCPY_BINARY, ".Tamsk.OU.O", ".Velder.OU.O", "Title"}, environment);
    ended = proxy.ended();
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(run.out, "Error! .Velder.OU.O -NWDSModifyObject returned -901.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testing_support::LdapValues(server_, "cn=Velder,ou=OU,o=O", "title"),
            Values{"Engineer"});
}

// A local socket in front of the server's own that forwards one connection both ways, whole
// LDAP message by whole message, each through a hook that gives what to pass on in its place
// (the message itself, a part of it, another message, or nothing). The connection stays open
// until the client leaves.
class ServerProxy {
 public:
  using Pass = std::function<std::string(const std::string& message)>;

  ServerProxy(const std::string& path, const std::string& serverSocket, Pass fromClient,
              Pass fromServer)
      : path_(path), fromClient_(std::move(fromClient)), fromServer_(std::move(fromServer)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = SocketAddress(path);
    ::unlink(path.c_str());
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    EXPECT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
    thread_ = std::thread([this, serverSocket] { Serve(serverSocket); });
  }
  ~ServerProxy() {
    const char stop = 0;
    EXPECT_EQ(::write(stop_[1], &stop, 1), 1);
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  ServerProxy(const ServerProxy&) = delete;
  ServerProxy& operator=(const ServerProxy&) = delete;

 private:
  // Passes each whole message at the start of `pending` from one end to the other.
  static void PassOn(std::string& pending, const Pass& pass, int to) {
    for (std::size_t size = MessageSize(pending); size > 0; size = MessageSize(pending)) {
      const std::string passed = pass(pending.substr(0, size));
      pending.erase(0, size);
      if (!passed.empty()) ::send(to, passed.data(), passed.size(), MSG_NOSIGNAL);
    }
  }

  void Serve(const std::string& serverSocket) {
    pollfd waiting[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(waiting, 2, -1) <= 0 || waiting[1].revents != 0) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = SocketAddress(serverSocket);
    if (client < 0 ||
        ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(client);
      ::close(server);
      return;
    }
    std::string fromClient;
    std::string fromServer;
    for (;;) {
      pollfd ends[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(ends, 3, -1) <= 0 || ends[2].revents != 0) break;
      char chunk[65536];
      if (ends[0].revents != 0) {
        const ssize_t n = ::read(client, chunk, sizeof chunk);
        if (n <= 0) break;
        fromClient.append(chunk, static_cast<std::size_t>(n));
        PassOn(fromClient, fromClient_, server);
      }
      if (ends[1].revents != 0) {
        const ssize_t n = ::read(server, chunk, sizeof chunk);
        if (n <= 0) break;
        fromServer.append(chunk, static_cast<std::size_t>(n));
        PassOn(fromServer, fromServer_, client);
      }
    }
    ::close(client);
    ::close(server);
  }

  std::string path_;
  Pass fromClient_;
  Pass fromServer_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

std::string PassAsIs(const std::string& message) { return message; }

// A server that stops answering in the middle of a run ends the run with the time limit's
// code (DSVALCPY_LDAP_TIMEOUT, here one second) through the line of the call that waited:
// a modify whose answer never comes, and a search whose answer stops after its first bytes.
// Each once held the run for good. Nothing is changed by the stalled modify.
TEST_F(LdapSettingsRunTest, AServerThatStopsAnsweringEndsTheRunWithTheCallsLine) {
  constexpr unsigned char kSearchRequest = 0x63;
  constexpr unsigned char kModifyRequest = 0x66;
  enum class Stall { kSwallowTheRequest, kHalfTheAnswer };
  struct Case {
    const char* what;
    unsigned char operation;
    int count;  // the client's request of `operation` at which the server stops
    Stall stall;
    const char* out;
  };
  const Case cases[] = {
      // The first two searches read the server's schema; the third the source's classes.
      {"the source's classes come half-way", kSearchRequest, 3, Stall::kHalfTheAnswer,
       "Error! .Tamsk.OU.O -NWDSReadObjectInfo returned -919.\n"},
      {"the first modify is never answered", kModifyRequest, 1, Stall::kSwallowTheRequest,
       "Error! .Velder.OU.O -NWDSModifyObject returned -919.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::ResetServer(DSVALCPY_LDAP_FIXTURE, DSVALCPY_LDAP_STATE);
    const std::string proxySocket = server_.folder + "/stalling";
    int seen = 0;
    bool stalled = false;
    bool halving = false;  // the next answer goes back in part, and then nothing
    ProcessResult run;
    {
      ServerProxy proxy(
          proxySocket, server_.folder + "/ldapi",
          [&](const std::string& message) {
            if (stalled) return std::string();
            if (OperationTag(message) == c.operation && ++seen == c.count) {
              stalled = true;
              if (c.stall == Stall::kSwallowTheRequest) return std::string();
              halving = true;
            }
            return message;
          },
          [&](const std::string& message) {
            if (!stalled) return message;
            if (!halving) return std::string();
            halving = false;
            return message.substr(0, 3);
          });
      EnvironmentChanges environment = testing_support::IsolatedEnvironment();
      environment["DSVALCPY_TREE"] = LdapiUri(proxySocket);
      environment["DSVALCPY_LDAP_TIMEOUT"] = "1";
      // The bound on the whole run only turns a hang into a failure.
      run = RunProcess({"timeout", "30", DSVALCPY_BINARY, ".Tamsk.OU.O", ".Velder.OU.O", "Title"},
                       environment);
    }
    EXPECT_TRUE(stalled);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing_support::LdapValues(server_, "cn=Velder,ou=OU,o=O", "title"),
              Values{"Clerk"});
  }
}

// The search request `message` for the base `to` instead, when it asks for the base `from`;
// any other message as it is. A search request: SEQUENCE { message id, [APPLICATION 3]
// SEQUENCE { baseObject OCTET STRING, ... }, controls }.
std::string Redirected(const std::string& message, const std::string& from, const std::string& to) {
  constexpr unsigned char kSearchRequest = 0x63;
  std::size_t content = 0, length = 0, idContent = 0, idLength = 0;
  std::size_t opContent = 0, opLength = 0, baseContent = 0, baseLength = 0;
  if (OperationTag(message) != kSearchRequest ||
      !testing_support::BerElementAt(message, 0, content, length) ||
      !testing_support::BerElementAt(message, content, idContent, idLength) ||
      !testing_support::BerElementAt(message, idContent + idLength, opContent, opLength) ||
      !testing_support::BerElementAt(message, opContent, baseContent, baseLength) ||
      message.substr(baseContent, baseLength) != from) {
    return message;
  }
  const std::size_t idEnd = idContent + idLength;
  const std::size_t baseEnd = baseContent + baseLength;
  const std::size_t opEnd = opContent + opLength;
  const std::string operation = "\x04" + testing_support::BerLength(to.size()) + to +
                                message.substr(baseEnd, opEnd - baseEnd);
  const std::string body = message.substr(content, idEnd - content) +
                           static_cast<char>(kSearchRequest) +
                           testing_support::BerLength(operation.size()) + operation +
                           message.substr(opEnd, content + length - opEnd);
  return "\x30" + testing_support::BerLength(body.size()) + body;
}

// A server that answers a base search with another entry than the one asked for: the proxy
// turns the command's searches of the source into searches of another entry of the same
// class. The other entry's description was once copied as the source's; now the answer is
// refused (-922) at the first read, before anything changes.
TEST_F(LdapSettingsRunTest, AnAnswerWithAnotherEntryIsRefusedBeforeAnythingChanges) {
  const std::string proxySocket = server_.folder + "/redirecting";
  const std::string source = "cn=SourceObj,ou=OU,o=O";
  const std::string other = "cn=DestObj,ou=OU,o=O";
  int redirected = 0;
  ProcessResult run;
  {
    ServerProxy proxy(
        proxySocket, server_.folder + "/ldapi",
        [&](const std::string& message) {
          std::string passed = Redirected(message, source, other);
          if (passed != message) ++redirected;
          return passed;
        },
        PassAsIs);
    EnvironmentChanges environment = testing_support::IsolatedEnvironment();
    environment["DSVALCPY_TREE"] = LdapiUri(proxySocket);
    run = RunProcess(
        {"timeout", "30", DSVALCPY_BINARY, ".SourceObj.OU.O", ".Velder.OU.O", "Description"},
        environment);
  }
  EXPECT_GE(redirected, 1);
  EXPECT_EQ(run.out, "Error! .SourceObj.OU.O -NWDSReadObjectInfo returned -922.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testing_support::LdapValues(server_, "cn=Velder,ou=OU,o=O", "description"),
            Values{"Keeps the records"});
}

// The DN part of the URL as RFC 4516 writes it: plain commas between RDNs, any character
// percent-encoded. Names without a leading dot are taken from it.
TEST_F(LdapSettingsRunTest, ABaseDnOfSeveralRdnsIsTheDefaultContext) {
  struct Case {
    std::string tree;
    bool password;
  };
  const Case cases[] = {
      {server_.ldapiUri + "/ou=OU,o=O", false},   {server_.ldapiUri + "/ou=OU,o=O", true},
      {server_.ldapiUri + "/OU=OU,O=O", false},   {server_.ldapiUri + "/ou=OU%2Co=O", false},
      {server_.ldapiUri + "/ou=%4FU,o=O", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    testing_support::ResetServer(DSVALCPY_LDAP_FIXTURE, DSVALCPY_LDAP_STATE);
    EnvironmentChanges environment = testing_support::IsolatedEnvironment();
    environment["DSVALCPY_TREE"] = c.tree;
    if (c.password) {
      environment["DSVALCPY_BIND_DN"] = server_.adminDn;
      environment["DSVALCPY_BIND_PASSWORD_FILE"] = server_.adminPasswordFile;
    }
    const ProcessResult run =
        RunProcess({DSVALCPY_BINARY, "Tamsk", "Velder", "Title"}, environment);
    EXPECT_EQ(run.out, "Success! Synchronized: Tamsk \"title\" -> Velder\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(testing_support::LdapValues(server_, "cn=Velder,ou=OU,o=O", "title"),
              (Values{"Engineer", "Lead"}));
  }
}

// The LDAP tree is loaded from beside the executable only when a run needs it; a copy of the
// command without it still works on stores and reports an LDAP run through NWCallsInit.
TEST_F(LdapSettingsRunTest, ACommandWithoutItsLdapModuleRefusesLdapRuns) {
  const std::string alone = server_.folder + "/without-module";
  ASSERT_EQ(RunProcess({"mkdir", "-p", alone}).status, 0);
  ASSERT_EQ(RunProcess({"cp", DSVALCPY_BINARY, alone + "/dsvalcpy"}).status, 0);
  EnvironmentChanges environment = testing_support::IsolatedEnvironment();
  environment["DSVALCPY_TREE"] = server_.ldapiUri;
  const ProcessResult run =
      RunProcess({alone + "/dsvalcpy", ".Tamsk.OU.O", ".Velder.OU.O", "Title"}, environment);
  EXPECT_EQ(run.out, "\nNWCallsInit returned FFFFFC74");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testing_support::LdapValues(server_, "cn=Velder,ou=OU,o=O", "title"), Values{"Clerk"});
}

TEST_F(LdapSettingsRunTest, ARefusedStreamWriteIsTheWritesErrorLine) {
  // The server lets Sealed's login script be emptied but refuses any content for it.
  EnvironmentChanges environment = testing_support::IsolatedEnvironment();
  environment["DSVALCPY_TREE"] = server_.ldapiUri + "/o=O";
  const std::optional<Values> script =
      testing_support::LdapValues(server_, "cn=Caddow,o=O", "loginScript");
  const ProcessResult run =
      RunProcess({DSVALCPY_BINARY, "Caddow", "Sealed", "Login Script"}, environment);
  EXPECT_EQ(run.out, "Error! Sealed -write returned -1.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  // Cut to zero before the write, as the copy leaves it when the write fails.
  EXPECT_EQ(testing_support::LdapValues(server_, "cn=Sealed,o=O", "loginScript"), Values{""});
  EXPECT_EQ(testing_support::LdapValues(server_, "cn=Caddow,o=O", "loginScript"), script);
}

}  // namespace
}  // namespace dsvalcpy::ldap
