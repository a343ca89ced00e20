#pragma once

#include "directory/result_codes.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

// The kind of call an LDAP result answers, where one result means different things.
enum class LdapCall {
  kBind,
  kSearch,  // reading an entry or its values
  kModify,
  kStream,  // opening, sizing or writing a stream attribute's value
};

// The client library's code for an LDAP result code: 0 for success, the codes the command
// reacts to for a missing entry or value, a named code for the common refusals, and
// kLdapOtherBase - result for every other one, so that the server's answer can be read
// back from the code.
ResultCode CodeForLdapResult(int result, LdapCall call);

}  // namespace dsvalcpy::ldap
