// The settings a run reads: each variable by its name, read once.

#include "trees/run_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace dsvalcpy::trees {
namespace {

// The environment is a map behind a lambda, so one call to ReadRunSettings yields both the
// settings and a tally of the lookups.
TEST(RunSettingsTest, EachVariableIsReadOnceIntoItsSetting) {
  const std::map<std::string, std::string> environment{
      {"DSVALCPY_TREE", "ldap://127.0.0.1/o=O"},
      {"DSVALCPY_BIND_DN", "cn=admin,o=O"},
      {"DSVALCPY_BIND_PASSWORD_FILE", "/home/ann/.dsvalcpy.pw"},
      {"DSVALCPY_LDAP_STREAM_ATTRIBUTES", "audio"},
      {"DSVALCPY_LDAP_TIMEOUT", "5"},
      {"DSVALCPY_DRY_RUN", "1"},
      {"HOME", "/home/ann"}};
  std::map<std::string, int> reads;
  const RunSettings settings = ReadRunSettings([&](const char* name) -> std::optional<std::string> {
    // Counted before the lookup, so a name the map lacks is tallied too: XDG_DATA_HOME is not set
    // here, yet it must end with a count of 1.
    ++reads[name];
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  });
  EXPECT_EQ(settings.tree, "ldap://127.0.0.1/o=O");
  EXPECT_EQ(settings.bindDn, "cn=admin,o=O");
  EXPECT_EQ(settings.bindPasswordFile, "/home/ann/.dsvalcpy.pw");
  EXPECT_EQ(settings.streamAttributes, "audio");
  EXPECT_EQ(settings.ldapTimeout, "5");
  EXPECT_EQ(settings.dryRun, "1");
  // An unset variable stays nullopt, which is distinct from one set to an empty string.
  EXPECT_EQ(settings.xdgDataHome, std::nullopt);
  EXPECT_EQ(settings.home, "/home/ann");
  const std::map<std::string, int> once{{"DSVALCPY_TREE", 1},
                                        {"DSVALCPY_BIND_DN", 1},
                                        {"DSVALCPY_BIND_PASSWORD_FILE", 1},
                                        {"DSVALCPY_LDAP_STREAM_ATTRIBUTES", 1},
                                        {"DSVALCPY_LDAP_TIMEOUT", 1},
                                        {"XDG_DATA_HOME", 1},
                                        {"HOME", 1},
                                        {"DSVALCPY_DRY_RUN", 1}};
  // Comparing whole maps catches more than a second read: a setting that is never read, or a name
  // outside this list, fails as well.
  EXPECT_EQ(reads, once);
}

}  // namespace
}  // namespace dsvalcpy::trees
