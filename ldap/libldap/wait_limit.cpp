#include "ldap/libldap/wait_limit.h"

#include <algorithm>
#include <cerrno>

namespace dsvalcpy::ldap::libldap {

namespace {

using Clock = std::chrono::steady_clock;

// Between the socket itself (LBER_SBIOD_LEVEL_PROVIDER) and TLS (LBER_SBIOD_LEVEL_TRANSPORT):
// every byte TLS reads or writes passes through the layer, and the layer reaches the socket.
constexpr int kLayerLevel = LBER_SBIOD_LEVEL_PROVIDER + 1;

}  // namespace

WaitLimit::WaitLimit(std::chrono::milliseconds limit, platform::Sockets& sockets)
    : limit_(limit), sockets_(sockets) {
  callbacks_.lc_add = Connected;
  callbacks_.lc_del = Disconnecting;
  callbacks_.lc_arg = this;
  layer_.sbi_setup = Setup;
  layer_.sbi_remove = Remove;
  layer_.sbi_ctrl = Control;
  layer_.sbi_read = Read;
  layer_.sbi_write = Write;
  layer_.sbi_close = Close;
}

bool WaitLimit::Install(LDAP* connection) {
  return ldap_set_option(connection, LDAP_OPT_CONNECT_CB, &callbacks_) == LDAP_OPT_SUCCESS;
}

int WaitLimit::Connected(LDAP* /*connection*/, Sockbuf* socket, LDAPURLDesc* /*url*/,
                         sockaddr* /*address*/, ldap_conncb* callbacks) {
  auto* self = static_cast<WaitLimit*>(callbacks->lc_arg);
  // The handshake of ldaps:// follows at once, before anything is written.
  self->deadline_ = Clock::now() + self->limit_;
  return ber_sockbuf_add_io(socket, &self->layer_, kLayerLevel, self);
}

void WaitLimit::Disconnecting(LDAP* /*connection*/, Sockbuf* /*socket*/,
                              ldap_conncb* /*callbacks*/) {
  // The layer goes with the socket's buffer; nothing of it is kept here.
}

int WaitLimit::Setup(Sockbuf_IO_Desc* layer, void* self) {
  layer->sbiod_pvt = self;
  return 0;
}

int WaitLimit::Remove(Sockbuf_IO_Desc* /*layer*/) { return 0; }

int WaitLimit::Control(Sockbuf_IO_Desc* layer, int option, void* argument) {
  return LBER_SBIOD_CTRL_NEXT(layer, option, argument);
}

ber_slen_t WaitLimit::Read(Sockbuf_IO_Desc* layer, void* buffer, ber_len_t length) {
  auto* self = static_cast<WaitLimit*>(layer->sbiod_pvt);
  if (!self->WaitFor(layer, platform::Direction::kRead)) {
    errno = ETIMEDOUT;
    return -1;
  }
  return LBER_SBIOD_READ_NEXT(layer, buffer, length);
}

ber_slen_t WaitLimit::Write(Sockbuf_IO_Desc* layer, void* buffer, ber_len_t length) {
  auto* self = static_cast<WaitLimit*>(layer->sbiod_pvt);
  // Something goes to the server: the time it has to take it, and to answer, starts now.
  self->deadline_ = Clock::now() + self->limit_;
  if (!self->WaitFor(layer, platform::Direction::kWrite)) {
    errno = ETIMEDOUT;
    return -1;
  }
  return LBER_SBIOD_WRITE_NEXT(layer, buffer, length);
}

int WaitLimit::Close(Sockbuf_IO_Desc* /*layer*/) {
  return 0;  // the socket below closes itself
}

bool WaitLimit::WaitFor(Sockbuf_IO_Desc* layer, platform::Direction direction) {
  int descriptor = -1;
  if (ber_sockbuf_ctrl(layer->sbiod_sb, LBER_SB_OPT_GET_FD, &descriptor) != 1 || descriptor < 0) {
    return true;  // nothing to wait on: the socket below reports what it finds
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
  if (sockets_.WaitReady(descriptor, direction, std::max(left, std::chrono::milliseconds(0))) ==
      platform::Readiness::kTimedOut) {
    ranOut_ = true;
    return false;
  }
  // Ready, or an error on the socket, which the read or write below reports.
  return true;
}

}  // namespace dsvalcpy::ldap::libldap
