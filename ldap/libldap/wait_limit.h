#pragma once

#include <ldap.h>

#include <chrono>

#include "platform/sockets.h"

namespace dsvalcpy::ldap::libldap {

// Holds every wait of one LDAP connection handle for its server to a time limit, counted from
// the moment the client last sent the server anything. libldap bounds its wait for a whole
// answer (LDAP_OPT_TIMEOUT), but not a wait within one: a TLS handshake (ldaps://, or after
// StartTLS) that the server leaves unanswered spins without end, and an answer that stops
// half-way blocks a read without end. Installed on a handle before it connects, this puts a
// layer between each connection's socket and everything libldap stacks on it (TLS included)
// that waits for the socket at most until the limit runs out, and then fails the read or
// write as a broken connection would, noting that the limit ran out.
class WaitLimit {
 public:
  // Waits on each connection's socket through `sockets`, which outlives the object.
  WaitLimit(std::chrono::milliseconds limit, platform::Sockets& sockets);
  WaitLimit(const WaitLimit&) = delete;
  WaitLimit& operator=(const WaitLimit&) = delete;

  // Has every connection that `connection` opens carry the layer. The object must outlive the
  // handle. False when libldap refuses the callback.
  [[nodiscard]] bool Install(LDAP* connection);

  // Whether a wait ran out of time: libldap then reports the connection broken (or the TLS
  // handshake failed), and the failure is the time limit's.
  [[nodiscard]] bool ranOut() const { return ranOut_; }

 private:
  // libldap's callbacks: a connection was made, and is about to end.
  static int Connected(LDAP* connection, Sockbuf* socket, LDAPURLDesc* url, sockaddr* address,
                       ldap_conncb* callbacks);
  static void Disconnecting(LDAP* connection, Sockbuf* socket, ldap_conncb* callbacks);
  // The layer's operations, as liblber calls them.
  static int Setup(Sockbuf_IO_Desc* layer, void* self);
  static int Remove(Sockbuf_IO_Desc* layer);
  static int Control(Sockbuf_IO_Desc* layer, int option, void* argument);
  static ber_slen_t Read(Sockbuf_IO_Desc* layer, void* buffer, ber_len_t length);
  static ber_slen_t Write(Sockbuf_IO_Desc* layer, void* buffer, ber_len_t length);
  static int Close(Sockbuf_IO_Desc* layer);

  // Waits until the layer's socket is ready for `direction` or the limit has run out; false
  // (and ranOut_) in the second case.
  [[nodiscard]] bool WaitFor(Sockbuf_IO_Desc* layer, platform::Direction direction);

  std::chrono::milliseconds limit_;
  platform::Sockets& sockets_;
  std::chrono::steady_clock::time_point deadline_;
  bool ranOut_ = false;
  ldap_conncb callbacks_{};
  Sockbuf_IO layer_{};
};

}  // namespace dsvalcpy::ldap::libldap
