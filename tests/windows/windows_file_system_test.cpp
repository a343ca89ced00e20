/*
 * Runs the Windows side of the platform layer against the real system: files, links, locks,
 * permissions, descriptors, memory pages, modules, paths and settings. The file system tests share
 * a fixture that makes a fresh folder and holds it open as folder_; the calls ending in At take
 * names relative to it, while the others take whole paths from Path(). Results are often checked
 * by a second route, such as a standard stream or a direct Win32 call, so that an error in the
 * code under test cannot confirm itself.
 */
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/path_rules.h"
#include "platform/process_environment.h"
#include "platform/system_platform.h"

namespace dsvalcpy::platform {
namespace {

using windows::WindowsFileSystem;

// A folder of its own for one test, under the user's temporary folder, removed at the end.
class WindowsFileSystemTest : public ::testing::Test {
 protected:
  // The process id keeps parallel runs apart, and the attempt number steps past folders left by an
  // earlier process with the same id.
  void SetUp() override {
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      const auto candidate = base / ("dsvalcpy-test-" + std::to_string(::GetCurrentProcessId()) +
                                     "-" + std::to_string(attempt));
      // create_directory returns false when the folder is already there, so root_ is set only to a
      // folder this test made, and that ends the loop.
      if (std::filesystem::create_directory(candidate)) root_ = candidate;
    }
    ASSERT_FALSE(root_.empty());
    ASSERT_TRUE(files_.OpenFolder(Path(), Links::kRefuse, folder_).ok());
  }
  // The folder's handle is closed first, because Windows may not let a folder go while a handle on
  // it is open.
  void TearDown() override {
    (void)folder_.Close();
    // With an error code remove_all does not throw, so a file that cannot be deleted does not fail
    // the test.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The folder, or a name in it, in the form the layers above the platform use.
  std::string Path(const std::string& name = "") const {
    // u8string gives UTF-8 whatever the system's code page. PathFromUser then turns the separators
    // round: C:\T\x with the name sub becomes C:/T/x/sub.
    const std::u8string utf8 = root_.u8string();
    std::string path = PathFromUser(std::string(utf8.begin(), utf8.end()));
    return name.empty() ? path : path + "/" + name;
  }
  std::string ReadBack(const std::string& name) const {
    // The name goes in as UTF-8 characters, since a plain char string would be read in the
    // system's code page. Binary mode keeps line ends as they are on disk.
    std::ifstream file(root_ / std::u8string(name.begin(), name.end()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // Hands back the file still open, with its position at the start because WriteAt does not move
  // it. The checks are EXPECT and not ASSERT, which can only be used in a function returning void.
  File Create(const std::string& name, std::string_view bytes, Mode mode = kOwnerOnlyFile) {
    File file;
    EXPECT_TRUE(files_.CreateAt(folder_, name, Access::kReadWrite, mode, file).ok());
    EXPECT_TRUE(files_.WriteAt(file, 0, bytes).ok());
    return file;
  }

  std::filesystem::path root_;
  WindowsFileSystem files_;
  Folder folder_;
};

// A line end, the old end-of-file mark, a NUL and a byte that is no ASCII: a text-mode
// open would change the first two.
constexpr std::string_view kAwkwardBytes{"one\r\ntwo\x1a three\0four\xff\n", 25};

TEST_F(WindowsFileSystemTest, BytesPassUnchangedAndReadsAtAnOffsetKeepThePosition) {
  File file = Create("stream", kAwkwardBytes);
  // The file is opened a second time while `file` still holds it, so this also needs a handle that
  // shares reading.
  EXPECT_EQ(ReadBack("stream"), kAwkwardBytes);
  std::string part(5, '\0');
  std::size_t got = 0;
  // Offset 3 is the carriage return after "one", so five bytes cover the line end and "two".
  ASSERT_TRUE(files_.ReadAt(file, 3, part.data(), part.size(), got).ok());
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(part, std::string_view("\r\ntwo"));
  // Neither the write nor the read at an offset moved the position: everything from the start.
  std::string all;
  ASSERT_TRUE(files_.ReadAll(file, 1000, all).ok());
  EXPECT_EQ(all, kAwkwardBytes);
  FileFacts facts;
  ASSERT_TRUE(files_.FactsOfOpen(file, facts).ok());
  EXPECT_EQ(facts.kind, EntryKind::kFile);
  EXPECT_EQ(facts.size, kAwkwardBytes.size());
  ASSERT_TRUE(files_.Resize(file, 3).ok());
  EXPECT_EQ(ReadBack("stream"), "one");
  EXPECT_TRUE(files_.SyncFile(file, SyncDepth::kFull).ok());
  // A file open for reading alone is synced too, as the store syncs its write-ahead log.
  File reader;
  ASSERT_TRUE(files_.OpenForReading(Path("stream"), Links::kRefuse, reader).ok());
  // FlushFileBuffers wants a handle with write access, which makes a reader the harder case.
  EXPECT_TRUE(files_.SyncFile(reader, SyncDepth::kData).ok());
}

TEST_F(WindowsFileSystemTest, ReadAllStopsOneBytePastTheLimit) {
  File file = Create("big", "0123456789");
  std::string bytes;
  // The fifth byte is what proves the file longer than the limit of 4. The caller gets the error
  // together with the five bytes read.
  EXPECT_EQ(files_.ReadAll(file, 4, bytes), Status::kTooLong);
  EXPECT_EQ(bytes, "01234");
}

TEST_F(WindowsFileSystemTest, NamesAreRefusedOrFoundAsTheirKindSays) {
  File file = Create("file", "x");
  File again;
  EXPECT_EQ(files_.CreateAt(folder_, "file", Access::kWrite, kOwnerOnlyFile, again),
            Status::kExists);
  EXPECT_EQ(files_.OpenAt(folder_, "missing", Access::kRead, again), Status::kMissing);
  ASSERT_TRUE(files_.MakeFolder(Path("sub"), kOwnerOnlyFolder).ok());
  EXPECT_EQ(files_.MakeFolder(Path("sub"), kOwnerOnlyFolder), Status::kExists);
  // Windows itself answers a plain open of a folder with "access denied"; the status has to name
  // the real reason.
  EXPECT_EQ(files_.OpenAt(folder_, "sub", Access::kRead, again), Status::kNotFile);
  Folder folder;
  EXPECT_EQ(files_.OpenFolder(Path("file"), Links::kFollow, folder), Status::kNotFolder);
  EXPECT_EQ(files_.OpenFolder(Path("missing"), Links::kFollow, folder), Status::kMissing);
  FileFacts facts;
  // Here the parent is missing, for which Windows has an error code of its own; it must come out
  // as the same kMissing.
  EXPECT_EQ(files_.FactsOf(Path("missing/deeper"), Links::kRefuse, facts), Status::kMissing);
  ASSERT_TRUE(files_.FactsAt(folder_, "sub", facts).ok());
  EXPECT_EQ(facts.kind, EntryKind::kFolder);
  EXPECT_TRUE(files_.Remove(Path("sub"), EntryKind::kFolder).ok());
  EXPECT_EQ(files_.Remove(Path("sub"), EntryKind::kFolder), Status::kMissing);
}

TEST_F(WindowsFileSystemTest, AnOpenFileCanBeRenamedOverAnotherAndRemoved) {
  // As a stream's staged copy is made current: renamed while its writer holds it open.
  File old = Create("current", "old");
  // Only the file being replaced is closed before the rename; the staged one stays open
  // throughout.
  ASSERT_TRUE(old.Close());
  File staged = Create("staged", "new");
  ASSERT_TRUE(files_.RenameAt(folder_, "staged", "current").ok());
  EXPECT_EQ(ReadBack("current"), "new");
  // The handle follows the file to its new name.
  ASSERT_TRUE(files_.WriteAt(staged, 3, "er").ok());
  EXPECT_EQ(ReadBack("current"), "newer");
  EXPECT_TRUE(files_.RemoveAt(folder_, "current").ok());
  // The name goes with the last handle on the file.
  ASSERT_TRUE(staged.Close());
  EXPECT_EQ(files_.RemoveAt(folder_, "current"), Status::kMissing);
  EXPECT_EQ(files_.RenameAt(folder_, "gone", "current"), Status::kMissing);
}

TEST_F(WindowsFileSystemTest, ListGivesEveryNameInUtf8) {
  File a = Create("J\xc3\xbcrgen Gro\xc3\x9f", "1");
  File b = Create("plain", "2");
  std::vector<std::string> names;
  ASSERT_TRUE(files_.List(folder_, names).ok());
  // The order of a listing is not promised, hence the sort. The exact comparison also shows that
  // the entries "." and ".." are left out.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"J\xc3\xbcrgen Gro\xc3\x9f", "plain"}));
}

TEST_F(WindowsFileSystemTest, TheLockIsHeldThroughOneHandleAndLeavesTheBytesReadable) {
  File first = Create("locked", "content");
  File second;
  ASSERT_TRUE(files_.OpenAt(folder_, "locked", Access::kRead, second).ok());
  ASSERT_TRUE(files_.Lock(first, LockWait::kTry).ok());
  // Both handles belong to this process, so the refusal shows that the lock goes with the handle
  // and not with the process.
  EXPECT_EQ(files_.Lock(second, LockWait::kTry), Status::kHeld);
  std::string bytes;
  // Windows locks are mandatory: bytes inside a locked range cannot be read through another
  // handle. The lock must therefore not cover the content.
  ASSERT_TRUE(files_.ReadAll(second, 100, bytes).ok());
  EXPECT_EQ(bytes, "content");
  ASSERT_TRUE(first.Close());
  // Closing the first handle was enough to release the lock.
  EXPECT_TRUE(files_.Lock(second, LockWait::kTry).ok());
}

// Gives the file at `path` the DACL that `sddl` writes, as the system's own tools would set it.
void SetDacl(const std::wstring& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop as well.
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  ACL* dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  // `dacl` points into the descriptor, which must live until this call returns. The result is kept
  // and checked after the descriptor is freed, so a refusal frees it too.
  const DWORD set =
      ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
  ::LocalFree(descriptor);
  ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(WindowsFileSystemTest, TrustComesFromTheSecurityDescriptor) {
  File file = Create("file", "x");
  FileFacts facts;
  ASSERT_TRUE(files_.FactsAt(folder_, "file", facts).ok());
  EXPECT_EQ(facts.trust, Trust::kTrusted);
  EXPECT_EQ(facts.owner, Owner::kUser);
  EXPECT_FALSE(facts.othersMayRead);
  EXPECT_FALSE(facts.othersMayWrite);
  // In the strings below D:P is a DACL that inherits nothing from the folder, and each (A;;…)
  // allows a right to someone: FA is full access, FR reading, OW the owner, WD everyone.
  const std::wstring path = (root_ / "file").wstring();
  // Everyone may read it: nobody else can change it, but a secret there is no secret.
  ASSERT_NO_FATAL_FAILURE(SetDacl(path, L"D:P(A;;FA;;;OW)(A;;FR;;;WD)"));
  // The change was made by path, and the handle opened before it must report the new state.
  ASSERT_TRUE(files_.FactsOfOpen(file, facts).ok());
  EXPECT_EQ(facts.trust, Trust::kTrusted);
  EXPECT_TRUE(facts.othersMayRead);
  EXPECT_FALSE(facts.othersMayWrite);
  // Everyone may write it.
  ASSERT_NO_FATAL_FAILURE(SetDacl(path, L"D:P(A;;FA;;;WD)"));
  ASSERT_TRUE(files_.FactsOfOpen(file, facts).ok());
  EXPECT_EQ(facts.trust, Trust::kOthersMayWrite);
  EXPECT_TRUE(facts.othersMayRead);
  EXPECT_TRUE(facts.othersMayWrite);
  // Made the owner's alone again, as the store does with the file it makes. (Whether others
  // may still read it is not asked here: wine derives the DACL it shows from the POSIX mode
  // it made of the earlier one.)
  ASSERT_TRUE(files_.SetMode(file, kOwnerOnlyFile).ok());
  ASSERT_TRUE(files_.FactsOf(Path("file"), Links::kRefuse, facts).ok());
  EXPECT_EQ(facts.trust, Trust::kTrusted);
  EXPECT_FALSE(facts.othersMayWrite);
  EXPECT_TRUE(files_.SetModeOf(Path("file"), kOwnerOnlyFile).ok());
  EXPECT_EQ(files_.SetModeOf(Path("missing"), kOwnerOnlyFile), Status::kMissing);
}

TEST_F(WindowsFileSystemTest, ALinkIsRefusedWhereLinksAreAndFollowedElsewhere) {
  File target = Create("target", "through the link");
  const std::wstring link = (root_ / "link").wstring();
  const std::wstring to = (root_ / "target").wstring();
  // Wine answers that it made the link and makes none: nothing to look at there.
  if (!::CreateSymbolicLinkW(link.c_str(), to.c_str(), 0) ||
      ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // Making a symbolic link takes a privilege that an ordinary user may lack, so a refusal skips
    // the test instead of failing it.
    GTEST_SKIP() << "the system made no symbolic link here";
  }
  File file;
  EXPECT_EQ(files_.OpenForReading(Path("link"), Links::kRefuse, file), Status::kLink);
  EXPECT_EQ(files_.OpenAt(folder_, "link", Access::kRead, file), Status::kLink);
  FileFacts facts;
  // Asking for facts with kRefuse does not fail on a link as opening does: it describes the link
  // itself.
  ASSERT_TRUE(files_.FactsOf(Path("link"), Links::kRefuse, facts).ok());
  EXPECT_EQ(facts.kind, EntryKind::kLink);
  EXPECT_EQ(facts.trust, Trust::kLink);
  ASSERT_TRUE(files_.OpenForReading(Path("link"), Links::kFollow, file).ok());
  std::string bytes;
  ASSERT_TRUE(files_.ReadAll(file, 100, bytes).ok());
  EXPECT_EQ(bytes, "through the link");
  std::string resolved;
  ASSERT_TRUE(files_.Resolve(Path("link"), resolved).ok());
  EXPECT_TRUE(IsAbsolutePath(resolved)) << resolved;
  // "/target" is seven characters. Only the end is compared, as the resolved folder may be spelt
  // differently from root_.
  EXPECT_EQ(resolved.substr(resolved.size() - 7), "/target");
}

TEST_F(WindowsFileSystemTest, DescriptorsOverAHandleAreBinaryUnlessTextIsAsked) {
  struct Case {
    int flags;
    std::string_view read;
  };
  // Text mode turns CR LF into LF and takes 0x1a as the end of the input, so only "one\ntwo" is
  // left to read.
  for (const Case& c : {Case{0, kAwkwardBytes}, Case{kOpenText, "one\ntwo"}}) {
    SCOPED_TRACE(c.flags);
    // The flags in the name give each case its own file; CreateAt would refuse the same name
    // twice.
    File file = Create("descriptor" + std::to_string(c.flags), kAwkwardBytes);
    SystemFileDescriptors descriptors;
    // Release gives the handle away: from here closing the descriptor closes it, and `file` must
    // not.
    const Descriptor descriptor = descriptors.OpenOsfHandle(file.Release(), c.flags);
    ASSERT_NE(descriptor, -1);
    // The length is that of the file on disk, so it is the same in text mode.
    EXPECT_EQ(descriptors.FileLength(descriptor), static_cast<std::int32_t>(kAwkwardBytes.size()));
    std::string bytes(100, '\0');
    const std::int32_t got = descriptors.Read(descriptor, bytes.data(), 100);
    ASSERT_GE(got, 0);
    bytes.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(bytes, c.read);
    EXPECT_EQ(descriptors.Close(descriptor), 0);
    // The second close must report failure; the C runtime's default answer to a bad descriptor can
    // be to end the process.
    EXPECT_EQ(descriptors.Close(descriptor), -1);
  }
}

TEST(WindowsMemoryPagesTest, PagesAreZeroedWritableAndGoBackInParts) {
  SystemMemoryPages pages;
  const std::size_t page = pages.PageBytes();
  ASSERT_GT(page, 0u);
  std::byte* start = pages.Map(3 * page);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(start) % page, 0u);
  EXPECT_EQ(start[3 * page - 1], std::byte{0});
  start[0] = std::byte{1};
  start[3 * page - 1] = std::byte{2};
  // VirtualFree releases only a whole reservation, never one page of it. What is asked here is
  // that the other two pages keep their contents, and below that the range is free once the last
  // part is returned.
  pages.Unmap(start, page);
  EXPECT_EQ(start[page], std::byte{0});
  EXPECT_EQ(start[3 * page - 1], std::byte{2});
  pages.Unmap(start + page, 2 * page);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_NE(::VirtualQuery(start, &info, sizeof(info)), 0u);
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
}

TEST(WindowsModuleLoaderTest, TheExecutablePathIsAbsoluteAndAModuleIsFoundByPathOnly) {
  SystemModuleLoader modules;
  const std::string executable = modules.ExecutablePath();
  EXPECT_TRUE(IsAbsolutePath(executable)) << executable;
  EXPECT_EQ(executable.substr(executable.size() - 4), ".exe");
  // The folder is cut after the last slash, so C:/b/t.exe gives C:/b/missing.dll.
  EXPECT_EQ(modules.Load(executable.substr(0, executable.rfind('/') + 1) + "missing.dll"), nullptr);
  void* kernel = modules.Load("C:/windows/system32/kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  EXPECT_NE(modules.Find(kernel, "GetCurrentProcessId"), nullptr);
  EXPECT_EQ(modules.Find(kernel, "NoSuchFunction"), nullptr);
}

TEST(WindowsPathRulesTest, AbsolutePathsStartAtADriveOrAShare) {
  struct Case {
    const char* path;
    bool absolute;
  };
  // C:relative depends on the current folder of drive C, and a path with a single leading slash on
  // the current drive, so neither is absolute. ///x has no server name.
  for (const Case& c : {Case{"C:/Users/a", true}, Case{"c:/", true}, Case{"//server/share", true},
                        Case{"C:relative", false}, Case{"/rooted/on/no/drive", false},
                        Case{"relative/x", false}, Case{"", false}, Case{"///x", false}}) {
    EXPECT_EQ(IsAbsolutePath(c.path), c.absolute) << c.path;
  }
  EXPECT_EQ(PathFromUser("C:\\Users\\J\xc3\xbcrgen\\tree.db"), "C:/Users/J\xc3\xbcrgen/tree.db");
  EXPECT_STREQ(UserDataSettingNames().dataHome, "LOCALAPPDATA");
  EXPECT_EQ(UserDataSettingNames().home, nullptr);
}

TEST(WindowsSettingsTest, AVariableIsReadInUtf8) {
  // Set through the wide call, so the value does not depend on a code page: U+00FC must come back
  // as the bytes C3 BC.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"DSVALCPY_TEST_SETTING", L"J\u00fcrgen Gro\u00df"));
  EXPECT_EQ(Setting("DSVALCPY_TEST_SETTING"), "J\xc3\xbcrgen Gro\xc3\x9f");
  // A null value deletes the variable, which must read as nullopt and not as an empty string.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"DSVALCPY_TEST_SETTING", nullptr));
  EXPECT_EQ(Setting("DSVALCPY_TEST_SETTING"), std::nullopt);
}

}  // namespace
}  // namespace dsvalcpy::platform
