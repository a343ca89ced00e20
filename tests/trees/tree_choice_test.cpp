/*
 * Checks that the form of the tree setting alone picks the LDAP tree or a store, and that a
 * missing LDAP module shows up when the chosen opener is called.
 */
#include "trees/tree_choice.h"

#include <gtest/gtest.h>

#include <memory>

#include "ldap/ldap_result_codes.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_module_loader.h"
#include "platform/posix/posix_sockets.h"

namespace dsvalcpy::trees {
namespace {

TEST(TreeChoiceTest, LdapUrisSelectTheLdapTreeEverythingElseAStore) {
  for (const char* uri : {"ldap://127.0.0.1:389", "ldaps://h", "ldapi://%2Ftmp%2Fs", "LDAP://h"}) {
    EXPECT_EQ(TreeKindOf(uri), TreeKind::kLdap) << uri;
  }
  for (const char* path : {"/home/u/tree.db", "tree.db", "ldap:/x", "ldap", "", "cldap://h"}) {
    EXPECT_EQ(TreeKindOf(path), TreeKind::kStore) << path;
  }
}

TEST(TreeChoiceTest, AnLdapTreeWhoseModuleIsMissingIsRefusedWhenOpened) {
  RunSettings settings;
  settings.tree = "ldap://127.0.0.1:1/o=O";
  platform::posix::PosixFileSystem files;
  platform::posix::PosixModuleLoader modules;
  platform::posix::PosixSockets sockets;
  const client::TreeOpener opener =
      ChooseTreeOpener(settings, {files, modules, sockets}, "/nonexistent/dsvalcpy-ldap.so");
  std::unique_ptr<client::Tree> tree;
  // Choosing has already succeeded; the failure arrives here and leaves the pointer null.
  EXPECT_EQ(opener(tree), ldap::kLdapModuleMissing);
  EXPECT_EQ(tree, nullptr);
}

}  // namespace
}  // namespace dsvalcpy::trees
