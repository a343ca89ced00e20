#pragma once

namespace dsvalcpy::platform {

// The rules of network ports on the system built for: conventions only, no call of the
// system.

// Whether only privileged processes may listen on a TCP port below 1024. True on POSIX
// systems, so a loopback server on such a port is the system's own, not another user's; on
// Windows any process may listen on any free port.
[[nodiscard]] bool LowPortsNeedPrivilege();

}  // namespace dsvalcpy::platform
