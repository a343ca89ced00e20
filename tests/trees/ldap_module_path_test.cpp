// Where the command looks for the LDAP tree's module: an installed prefix's lib/dsvalcpy/
// first, then beside the executable, over folder layouts made for the test.

#include "trees/ldap_module_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ldap/ldap_module.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_module_loader.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::trees {
namespace {

using testing_store::TempFolder;

struct Layout {
  const char* name;
  std::vector<std::string> files;  // made below the folder, with their folders
  std::string expected;            // relative to the folder
};

// Names the case in failure messages.
void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

class LdapModulePathTest : public testing::TestWithParam<Layout> {};

TEST_P(LdapModulePathTest, PrefersTheInstalledModuleThenTheOneBesideTheExecutable) {
  TempFolder folder;
  for (const std::string& file : GetParam().files) {
    const std::filesystem::path path = folder / file;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }
  platform::posix::PosixFileSystem files;
  EXPECT_EQ(LdapModulePathFor(folder / "prefix/bin/dsvalcpy", files), folder / GetParam().expected);
}

const std::string kModule = DSVALCPY_LDAP_MODULE_FILE;

INSTANTIATE_TEST_SUITE_P(
    Layouts, LdapModulePathTest,
    testing::Values(Layout{"Installed",
                           {"prefix/bin/dsvalcpy", "prefix/lib/dsvalcpy/" + kModule},
                           "prefix/lib/dsvalcpy/" + kModule},
                    Layout{"InstalledAndBeside",
                           {"prefix/bin/dsvalcpy", "prefix/lib/dsvalcpy/" + kModule,
                            "prefix/bin/" + kModule},
                           "prefix/lib/dsvalcpy/" + kModule},
                    Layout{"BuildFolder",
                           {"prefix/bin/dsvalcpy", "prefix/bin/" + kModule},
                           "prefix/bin/" + kModule},
                    // A folder of that name is no module.
                    Layout{"FolderWhereTheModuleShouldBe",
                           {"prefix/bin/dsvalcpy", "prefix/lib/dsvalcpy/" + kModule + "/x",
                            "prefix/bin/" + kModule},
                           "prefix/bin/" + kModule},
                    // Nothing to load: the path beside the executable, for the failure to name.
                    Layout{"Neither", {"prefix/bin/dsvalcpy"}, "prefix/bin/" + kModule}),
    [](const testing::TestParamInfo<Layout>& info) { return info.param.name; });

// A Windows path keeps its own separator: the module's path is written as the executable's.
TEST(LdapModulePathForTest, WritesTheExecutablesSeparator) {
  platform::posix::PosixFileSystem files;
  EXPECT_EQ(LdapModulePathFor("C:\\Tools\\dsvalcpy\\dsvalcpy.exe", files),
            "C:\\Tools\\dsvalcpy\\" + kModule);
  EXPECT_EQ(LdapModulePathFor("/dsvalcpy", files), "/" + kModule);
}

// The running executable is found through /proc/self/exe: this test program sits in the
// build folder, beside the module.
TEST(LdapModulePathOfThisProcessTest, IsBesideTheTestProgramInTheBuildFolder) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  ASSERT_TRUE(std::filesystem::is_regular_file(self.parent_path() / kModule));
  platform::posix::PosixModuleLoader modules;
  platform::posix::PosixFileSystem files;
  EXPECT_EQ(LdapModulePath(modules, files), (self.parent_path() / kModule).string());
}

}  // namespace
}  // namespace dsvalcpy::trees
