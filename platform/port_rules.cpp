/*
 * Answers by the system built for, with nothing asked at run time.
 */
#include "platform/port_rules.h"

namespace dsvalcpy::platform {

#if defined(_WIN32)
bool LowPortsNeedPrivilege() { return false; }
#else
bool LowPortsNeedPrivilege() { return true; }
#endif

}  // namespace dsvalcpy::platform
