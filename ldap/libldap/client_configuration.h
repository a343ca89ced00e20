#pragma once

#include "platform/file_system.h"

namespace dsvalcpy::ldap::libldap {

// Has libldap read its configuration, which it does once per process, at its first call,
// with the root folder as the current folder, and puts the current folder back afterwards.
// Besides the system's file, LDAPCONF, the user's files in $HOME and the LDAP* variables,
// libldap reads `ldaprc` (and $LDAPRC) from the current folder: a command started in a
// shared folder (/tmp, a project folder that others write) would take settings, the
// server's certificate check among them, from a file anyone could have put there. From the
// root folder, which only root writes, those names find nothing another user made (a
// relative LDAPCONF is taken from there too). Must come before any other libldap call.
// The folders are changed through `files`. False when the root folder could not be made
// current (libldap has then been told nothing), or the folder before not current again.
[[nodiscard]] bool LoadClientConfiguration(platform::FileSystem& files);

}  // namespace dsvalcpy::ldap::libldap
