// The installed commands: cmake --install into a prefix, the prefix moved elsewhere as a
// whole, and both a store run and an LDAP run from there. The LDAP run must find its module
// in the moved prefix's lib/dsvalcpy/: a server that cannot be reached is then reported by
// the LDAP tree itself (-901), where a missing module would be -908.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::testing_e2e {
namespace {

TEST(InstalledPrefixTest, AMovedPrefixRunsOnAStoreAndFindsItsLdapModule) {
  testing_store::TempFolder folder;
  const std::string installed = folder / "installed";
  const ProcessResult install =
      RunProgram(DSVALCPY_CMAKE, {"--install", DSVALCPY_BUILD_FOLDER, "--prefix", installed}, {});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const std::string moved = folder / "moved";
  std::filesystem::rename(installed, moved);
  // Nothing of the module is left beside the commands, nor where they were installed.
  ASSERT_FALSE(std::filesystem::exists(moved + "/bin/dsvalcpy-ldap.so"));
  ASSERT_TRUE(std::filesystem::is_regular_file(moved + "/lib/dsvalcpy/dsvalcpy-ldap.so"));
  ASSERT_FALSE(std::filesystem::exists(installed));

  TestStore store;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"init"}, std::vector<std::string>{"load", DSVALCPY_SAMPLE_TREE}}) {
    std::vector<std::string> all{"--tree", store.path()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const ProcessResult made = RunProgram(moved + "/bin/dstree", all, {});
    ASSERT_EQ(made.status, 0) << made.err;
  }
  store::TreeContent expected = store.Content();
  Synchronize(expected, "CN=Tamsk.OU=OU.O=O", "CN=Velder.OU=OU.O=O", "Title");

  const ProcessResult storeRun =
      RunProgram(moved + "/bin/dsvalcpy", {".Tamsk.OU.O", ".Velder.OU.O", "Title"},
                 {{"DSVALCPY_TREE", store.path()}});
  EXPECT_EQ(storeRun.out, "Success! Synchronized: .Tamsk.OU.O \"Title\" -> .Velder.OU.O\n");
  EXPECT_EQ(storeRun.err, "");
  EXPECT_EQ(storeRun.status, 0);
  EXPECT_EQ(store.Content(), expected);

  // Port 1 of the loopback address: nothing listens there.
  const ProcessResult ldapRun =
      RunProgram(moved + "/bin/dsvalcpy", {".Tamsk.OU.O", ".Velder.OU.O", "Title"},
                 {{"DSVALCPY_TREE", "ldap://127.0.0.1:1/o=O"}});
  EXPECT_EQ(ldapRun.out, "\nNWCallsInit returned FFFFFC7B");
  EXPECT_EQ(ldapRun.err, "");
  EXPECT_EQ(ldapRun.status, 1);

  // Without the prefix's module the same run cannot even start its LDAP tree.
  std::filesystem::remove_all(moved + "/lib");
  const ProcessResult withoutModule =
      RunProgram(moved + "/bin/dsvalcpy", {".Tamsk.OU.O", ".Velder.OU.O", "Title"},
                 {{"DSVALCPY_TREE", "ldap://127.0.0.1:1/o=O"}});
  EXPECT_EQ(withoutModule.out, "\nNWCallsInit returned FFFFFC74");
  EXPECT_EQ(withoutModule.status, 1);
}

}  // namespace
}  // namespace dsvalcpy::testing_e2e
