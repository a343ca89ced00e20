#pragma once

#include <memory>

#include "client/tree.h"
#include "ldap/ldap_environment.h"
#include "platform/file_system.h"
#include "platform/sockets.h"

// The LDAP tree is built as a module of its own (installed in PREFIX/lib/dsvalcpy/, in the
// build folder beside the executable), and loaded only when a run is pointed at an LDAP
// server: the LDAP client libraries it pulls in cost every process that maps them several
// milliseconds of start-up, most runs work on a store file.

// The module's one entry point, looked up by this name.
#define DSVALCPY_LDAP_MODULE_ENTRY "DsvalcpyOpenLdapTree"

// The module's file name.
#if defined(_WIN32)
#define DSVALCPY_LDAP_MODULE_FILE "dsvalcpy-ldap.dll"
#else
#define DSVALCPY_LDAP_MODULE_FILE "dsvalcpy-ldap.so"
#endif

// The entry point is the one symbol the module exports.
#if defined(_WIN32)
#define DSVALCPY_LDAP_MODULE_EXPORT __declspec(dllexport)
#else
#define DSVALCPY_LDAP_MODULE_EXPORT [[gnu::visibility("default")]]
#endif

// Opens the LDAP tree that `environment` describes into `tree`, reading its files through
// `files` and waiting on its connection's socket through `sockets` (which both outlive the
// tree); 0 or a code.
extern "C" [[nodiscard]] dsvalcpy::directory::ResultCode DsvalcpyOpenLdapTree(
    const dsvalcpy::ldap::LdapEnvironment& environment, dsvalcpy::platform::FileSystem& files,
    dsvalcpy::platform::Sockets& sockets, std::unique_ptr<dsvalcpy::client::Tree>& tree);

using DsvalcpyOpenLdapTreeFunction = decltype(&DsvalcpyOpenLdapTree);
