/*
 * Checks on a real temporary file that bytes pass unchanged, that measuring or resizing leaves the
 * file position alone, and that unusable handles or sizes give -1. Most tests wrap fd_ with
 * OpenOsfHandle and work through the result, while lseek on fd_ itself sets or reads the position,
 * so both must share one file offset. The TEST_P cases run once for each flag value; the TEST_F
 * cases pick their own and must not call GetParam.
 */
#include "platform/posix/posix_file_descriptors.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace dsvalcpy::platform {
namespace {

// A real file in the temporary folder, removed again at the end of the test.
class PosixFileDescriptorsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / "dsvalcpy-descriptors-XXXXXX").string();
    // mkstemp writes the chosen name over the six X's in place, so path_ then names the file
    // TearDown unlinks.
    fd_ = ::mkstemp(path_.data());
    ASSERT_NE(fd_, -1);
  }
  void TearDown() override {
    if (fd_ != -1) ::close(fd_);
    ::unlink(path_.c_str());
  }

  off_t Position() const { return ::lseek(fd_, 0, SEEK_CUR); }

  posix::PosixFileDescriptors descriptors;
  std::string path_;
  int fd_ = -1;
};

// Line ends, a lone LF, an end-of-file byte and a NUL: none of them may be translated.
const std::string kBytes(
    "one\r\ntwo\nthree\x1A"
    "four\0five",
    24);

TEST_P(PosixFileDescriptorsTest, BytesPassUnchanged) {
  const Descriptor descriptor = descriptors.OpenOsfHandle(fd_, GetParam());
  ASSERT_NE(descriptor, -1);
  // 24 bytes: 15 up to and including \x1A, then 9 for "four", the NUL and "five".
  ASSERT_EQ(descriptors.Write(descriptor, kBytes.data(), static_cast<std::uint32_t>(kBytes.size())),
            24);
  // The write left the offset at 24, where a read would find nothing.
  ASSERT_EQ(::lseek(fd_, 0, SEEK_SET), 0);
  std::string back(64, '-');
  ASSERT_EQ(descriptors.Read(descriptor, back.data(), 64), 24);
  back.resize(24);
  EXPECT_EQ(back, kBytes);
  EXPECT_EQ(descriptors.Read(descriptor, back.data(), 64), 0);
}

TEST_P(PosixFileDescriptorsTest, LengthAndSizeChangeKeepThePosition) {
  const Descriptor descriptor = descriptors.OpenOsfHandle(fd_, GetParam());
  ASSERT_NE(descriptor, -1);
  ASSERT_EQ(descriptors.Write(descriptor, kBytes.data(), 24), 24);
  // 5 is neither the start nor the end, so a seek to either that is not undone would show.
  ASSERT_EQ(::lseek(fd_, 5, SEEK_SET), 5);

  EXPECT_EQ(descriptors.FileLength(descriptor), 24);
  EXPECT_EQ(Position(), 5);

  EXPECT_EQ(descriptors.ChangeSize(descriptor, 3), 0);
  // Position 5 now lies past the 3-byte end, which POSIX permits.
  EXPECT_EQ(Position(), 5);
  EXPECT_EQ(descriptors.FileLength(descriptor), 3);

  EXPECT_EQ(descriptors.ChangeSize(descriptor, 0), 0);
  EXPECT_EQ(descriptors.FileLength(descriptor), 0);
  EXPECT_EQ(Position(), 5);
}

// The two wrappings the stream copy uses: a source and a destination.
INSTANTIATE_TEST_SUITE_P(Flags, PosixFileDescriptorsTest,
                         ::testing::Values(0, kOpenReadWriteTruncate));

TEST_F(PosixFileDescriptorsTest, TextFlagTranslatesNothing) {
  const Descriptor descriptor = descriptors.OpenOsfHandle(fd_, kOpenText);
  ASSERT_NE(descriptor, -1);
  ASSERT_EQ(descriptors.Write(descriptor, kBytes.data(), 24), 24);
  EXPECT_EQ(descriptors.FileLength(descriptor), 24);
}

TEST_F(PosixFileDescriptorsTest, CloseReleasesTheHandle) {
  const Descriptor descriptor = descriptors.OpenOsfHandle(fd_, 0);
  ASSERT_NE(descriptor, -1);
  EXPECT_EQ(descriptors.Close(descriptor), 0);
  // Stops TearDown from closing a descriptor number that is already released.
  fd_ = -1;
  char byte;
  EXPECT_EQ(descriptors.Read(descriptor, &byte, 1), -1);
  EXPECT_EQ(descriptors.FileLength(descriptor), -1);
  EXPECT_EQ(descriptors.Close(descriptor), -1);
}

TEST_F(PosixFileDescriptorsTest, HandleThatIsNoOpenDescriptorIsRefused) {
  EXPECT_EQ(descriptors.OpenOsfHandle(-1, 0), -1);
  EXPECT_EQ(descriptors.FileLength(-1), -1);
  EXPECT_EQ(descriptors.ChangeSize(fd_, -1), -1);
}

}  // namespace
}  // namespace dsvalcpy::platform
