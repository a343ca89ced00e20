/*
 * Opens the configured tree for `check` and `resolve` and reports the outcome. Both go through
 * OpenTree, which gets an opener chosen from the settings, runs it, and on failure writes one line
 * made of Subject and StartUpFailureWords. After a success CheckTree prints what Opened says,
 * while ResolveName asks the tree for the full name and then for the object. Both flush `out`
 * before they settle the exit status, so a result that could not be written does not count as
 * done.
 */
#include "dstree/tree_check.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>

#include "client/tree.h"
#include "dstree/store_messages.h"
#include "ldap/ldap_result_codes.h"
#include "store/store_location.h"
#include "store/store_result_codes.h"
#include "trees/tree_choice.h"

namespace dsvalcpy::dstree {
namespace {

using directory::ResultCode;

// Treats an unset setting and an empty one alike, and spares callers from dereferencing an empty
// optional.
std::string Setting(const std::optional<std::string>& value) {
  return value && !value->empty() ? *value : std::string();
}

// The code as the command's start-up line prints it: 32 bits, upper-case hexadecimal.
std::string Hex(ResultCode code) {
  // Eight digits and the terminating zero are the most that 32 bits need. The cast wraps a
  // negative code: -802 becomes 4294966494, printed as FFFFFCDE.
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(static_cast<std::uint32_t>(code)));
  return text;
}

// Covers the codes whose advice concerns the LDAP settings or module; the rest get Describe's
// words. The number is left to the caller.
std::string LdapWords(ResultCode code, const trees::RunSettings& settings,
                      const std::string& ldapModulePath) {
  switch (code) {
    case ldap::kLdapBadUri:
      return "DSVALCPY_TREE is not one well-formed LDAP URL: scheme://host[:port][/dn], the "
             "DN's commas as they are, a blank as %20, no ? part";
    case ldap::kLdapUnreachable:
      return "the LDAP server cannot be reached: the connection was refused or not answered, or "
             "TLS failed (is a server listening there, and does its certificate name that host "
             "and come from a CA that ldap.conf trusts?)";
    case ldap::kLdapBindIncomplete:
      return "DSVALCPY_BIND_DN and DSVALCPY_BIND_PASSWORD_FILE go together: set both, or "
             "neither; and the password may not be empty";
    case ldap::kLdapPasswordUnreadable:
      return "the password file " + Setting(settings.bindPasswordFile) +
             " cannot be read, or is not a regular file of yours (or root's) of at most 4 KiB "
             "that only you may read and write (chmod 600 it)";
    case ldap::kLdapUnprotectedBind:
      return "a password is sent only over TLS (ldaps://, or ldap:// with StartTLS) or a "
             "connection no other user can listen on (ldapi:// in a folder only its owner may "
             "write, or ldap:// to a loopback port below 1024), and this connection is neither";
    case ldap::kLdapInvalidCredentials:
      return "the server refused the bind DN " + Setting(settings.bindDn) +
             " with the password in " + Setting(settings.bindPasswordFile);
    case ldap::kLdapAuthMethodRefused:
      return "the server wants another kind of bind: set DSVALCPY_BIND_DN and "
             "DSVALCPY_BIND_PASSWORD_FILE";
    case ldap::kLdapSchemaUnreadable:
      return "the server's subschema cannot be read by the bound identity";
    case ldap::kLdapModuleMissing:
      return "the LDAP tree's module " +
             (ldapModulePath.empty() ? std::string("(its place unknown)") : ldapModulePath) +
             " cannot be loaded: it belongs in lib/dsvalcpy/ beside the command's bin/, or "
             "beside the command in a build folder";
    default:
      break;
  }
  return Describe(code);
}

// What the command opens for `settings`, as check reports it: the store's path, or the
// LDAP URL.
std::string Subject(const trees::RunSettings& settings) {
  store::StoreLocation location;
  // The dereference holds as long as TreeKindOf does not answer kLdap for the empty string that an
  // unset tree turns into.
  if (trees::TreeKindOf(Setting(settings.tree)) == trees::TreeKind::kLdap) return *settings.tree;
  if (store::ResolveStoreLocation({settings.tree, settings.xdgDataHome, settings.home}, location) !=
      directory::kSuccess) {
    // Without a location there is nothing to name, and OpenTree then leaves out the "subject: "
    // part of its line.
    return "";
  }
  return location.path;
}

// Puts its words together from the settings alone and asks nothing of the open tree, so they are
// true only after OpenTree has succeeded.
std::string Opened(const trees::RunSettings& settings) {
  const std::string tree = Setting(settings.tree);
  if (trees::TreeKindOf(tree) == trees::TreeKind::kLdap) {
    std::string bind;
    if (!Setting(settings.bindDn).empty()) {
      bind = "bound as " + *settings.bindDn + " with the password in " +
             Setting(settings.bindPasswordFile);
    } else if (tree.rfind("ldapi://", 0) == 0 || tree.rfind("LDAPI://", 0) == 0) {
      bind = "bound with SASL EXTERNAL as the user who runs it";
    } else {
      bind = "bound anonymously";
    }
    return "the LDAP server of " + tree + ", " + bind + ", its schema read";
  }
  const std::string path = Subject(settings);
  return "the store " + path + (tree.empty() ? " (the default store: DSVALCPY_TREE is unset)" : "");
}

// Opens the tree as the command does; on failure one line on `err`, and false.
bool OpenTree(const trees::RunSettings& settings, TreeAccess& access,
              std::unique_ptr<client::Tree>& tree, std::ostream& err) {
  // Its address goes into the opener, so it must live until the opener has run; the failure line
  // below then reads it.
  store::StoreProblem problem;
  const client::TreeOpener opener = trees::ChooseTreeOpener(
      settings, {access.files, access.modules, access.sockets}, access.ldapModulePath, &problem);
  const ResultCode code = opener(tree);
  // Success without a tree counts as failure too, so a caller may use `tree` unchecked after true.
  if (code == directory::kSuccess && tree) return true;
  const std::string subject = Subject(settings);
  err << "dstree: " << (subject.empty() ? "" : subject + ": ")
      << StartUpFailureWords(code, settings, problem, access.ldapModulePath) << "\n";
  return false;
}

}  // namespace

std::string StartUpFailureWords(ResultCode code, const trees::RunSettings& settings,
                                const store::StoreProblem& problem,
                                const std::string& ldapModulePath) {
  // Store codes run downwards from kStoreNoLocation to kStoreUnsafe. A store code outside these
  // bounds would take the LDAP branch and lose the file or folder that `problem` names.
  const bool isStoreCode = code <= store::kStoreNoLocation && code >= store::kStoreUnsafe;
  // Both branches have to end in ")", since the next step cuts off the last character whatever it
  // is.
  std::string words =
      isStoreCode ? DescribeStoreFailure(code, problem)
                  : LdapWords(code, settings, ldapModulePath) + " (" + std::to_string(code) + ")";
  words.pop_back();  // the closing parenthesis: the command's line goes inside
  return words + "; the command prints NWCallsInit returned " + Hex(code) + ")";
}

int CheckTree(const trees::RunSettings& settings, TreeAccess access, std::ostream& out,
              std::ostream& err) {
  std::unique_ptr<client::Tree> tree;
  if (!OpenTree(settings, access, tree, err)) return 1;
  out << "ok: " << Opened(settings) << "\n";
  // A full disk or a closed pipe may show only when the buffer is written out, so the flush comes
  // before the stream's state is tested.
  out.flush();
  return out ? 0 : 1;
}

int ResolveName(const trees::RunSettings& settings, TreeAccess access, const std::string& name,
                std::ostream& out, std::ostream& err) {
  std::unique_ptr<client::Tree> tree;
  if (!OpenTree(settings, access, tree, err)) return 1;
  std::string fullName;
  ResultCode code = tree->FullName(name, fullName);
  // A name that cannot be completed ends here with a message on `err` and nothing on `out`.
  if (code != directory::kSuccess) {
    err << "dstree: " << name << ": " << Describe(code) << " (" << code << ")\n";
    return 1;
  }
  out << "full name: " << fullName << "\n";
  client::ObjectSummary summary;
  // Asks with the name as it was typed, not with `fullName`.
  code = tree->ReadObjectInfo(name, summary);
  if (code == directory::kSuccess) {
    out << "exists: " << summary.distinguishedName << ", of class " << summary.baseClass << "\n";
  } else {
    // That the object cannot be read is an answer to the question, so it goes to `out` after the
    // full name; only the status tells it from a hit.
    out << "exists: " << Describe(code) << " (" << code << ")\n";
  }
  out.flush();
  return code == directory::kSuccess && out ? 0 : 1;
}

}  // namespace dsvalcpy::dstree
