// The bind password's file, read through the POSIX file system from files of the test's own:
// only a regular file kept as a private key is, of a few KiB at most, and nothing that is no
// such file holds the run up or fills its memory.

#include "ldap/password_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ldap/ldap_result_codes.h"
#include "platform/posix/posix_file_system.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::ldap {
namespace {

void Write(const std::string& path, const std::string& content, mode_t mode) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
  ASSERT_EQ(std::fclose(file), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

TEST(PasswordFileTest, OnlyARegularFileKeptAsAPrivateKeyIsRead) {
  testing_store::TempFolder folder;
  Write(folder / "owner-only", "secret\n", 0600);
  Write(folder / "read-only", "secret", 0400);
  Write(folder / "group-reads", "secret\n", 0640);
  Write(folder / "all-read", "secret\n", 0604);
  Write(folder / "group-writes", "secret\n", 0620);
  Write(folder / "all-write", "secret\n", 0602);
  Write(folder / "fills-the-limit", std::string(kMaxPasswordFileBytes, 'p'), 0600);
  Write(folder / "one-byte-more", std::string(kMaxPasswordFileBytes + 1, 'p'), 0600);
  Write(folder / "empty", "\n", 0600);
  ASSERT_EQ(::symlink("owner-only", (folder / "link").c_str()), 0);
  ASSERT_EQ(::symlink("all-read", (folder / "link-to-all-read").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (folder / "dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((folder / "folder").c_str(), 0700), 0);
  struct Case {
    std::string path;
    ResultCode code;
    std::string password;
  };
  const Case cases[] = {
      {folder / "owner-only", 0, "secret"},
      {folder / "read-only", 0, "secret"},
      {folder / "link", 0, "secret"},
      {folder / "fills-the-limit", 0, std::string(kMaxPasswordFileBytes, 'p')},
      {folder / "empty", kLdapBindIncomplete, ""},
      {folder / "group-reads", kLdapPasswordUnreadable, ""},
      {folder / "all-read", kLdapPasswordUnreadable, ""},
      {folder / "group-writes", kLdapPasswordUnreadable, ""},
      {folder / "all-write", kLdapPasswordUnreadable, ""},
      {folder / "link-to-all-read", kLdapPasswordUnreadable, ""},
      {folder / "one-byte-more", kLdapPasswordUnreadable, ""},
      {folder / "dangling", kLdapPasswordUnreadable, ""},
      {folder / "missing", kLdapPasswordUnreadable, ""},
      {folder / "folder", kLdapPasswordUnreadable, ""},
      // A named pipe would hold the open up until a writer came; a device has no end.
      {folder / "pipe", kLdapPasswordUnreadable, ""},
      {"/dev/zero", kLdapPasswordUnreadable, ""},
      {"/dev/null", kLdapPasswordUnreadable, ""},
  };
  platform::posix::PosixFileSystem files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Password password;
    EXPECT_EQ(ReadPasswordFile(files, c.path, password), c.code);
    if (c.code == 0) {
      EXPECT_EQ(password.text(), c.password);
    }
  }
}

// Another user's file is no password file, even to root, who could read it: its owner could
// put any password there, or make it any file.
TEST(PasswordFileTest, AnotherUsersFileIsRefusedEvenToRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  testing_store::TempFolder folder;
  Write(folder / "nobodys", "secret\n", 0600);
  ASSERT_EQ(::chown((folder / "nobodys").c_str(), 65534, 65534), 0);
  platform::posix::PosixFileSystem files;
  Password password;
  EXPECT_EQ(ReadPasswordFile(files, folder / "nobodys", password), kLdapPasswordUnreadable);
}

}  // namespace
}  // namespace dsvalcpy::ldap
