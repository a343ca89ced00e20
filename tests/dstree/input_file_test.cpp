// dstree's reading of input files: whole files, and a refusal for what is no file or has
// no end, given a small limit here so that the test reads little.

#include "dstree/input_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/posix/posix_file_system.h"
#include "tests/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::dstree {
namespace {

using testing_store::TempFolder;
using testing_store::WriteFile;

TEST(InputFileTest, ReadsAFileOfUpToTheLimitWhole) {
  TempFolder folder;
  WriteFile(folder / "at-limit", std::string(1000, 'x'));
  WriteFile(folder / "empty", "");
  platform::posix::PosixFileSystem files;
  std::string bytes;
  std::string problem;
  ASSERT_TRUE(ReadWholeInput(files, folder / "at-limit", 1000, bytes, problem)) << problem;
  EXPECT_EQ(bytes, std::string(1000, 'x'));
  ASSERT_TRUE(ReadWholeInput(files, folder / "empty", 1000, bytes, problem)) << problem;
  EXPECT_EQ(bytes, "");
}

struct Refusal {
  const char* name;
  std::string path;  // "@" stands for the test's folder
  std::string problem;
};

TEST(InputFileTest, RefusesWhatIsNoFileOrLongerThanTheLimit) {
  TempFolder folder;
  WriteFile(folder / "over-limit", std::string(1001, 'x'));
  const Refusal refusals[] = {
      {"a folder", folder.path(), "is a folder, not a file"},
      {"a file one byte too long", folder / "over-limit",
       "longer than the 1000 bytes a stream may hold"},
      {"a device without end", "/dev/zero", "longer than the 1000 bytes a stream may hold"},
      {"a missing file", folder / "missing", "No such file or directory"},
  };
  platform::posix::PosixFileSystem files;
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    std::string bytes = "before";
    std::string problem;
    EXPECT_FALSE(ReadWholeInput(files, refusal.path, 1000, bytes, problem));
    EXPECT_EQ(problem, refusal.problem);
    EXPECT_EQ(bytes, "");
  }
}

// A pipe has no size to look at first: its bytes are counted as they come.
TEST(InputFileTest, CountsTheBytesOfAPipe) {
  platform::posix::PosixFileSystem files;
  for (const std::size_t length : {std::size_t{1000}, std::size_t{1001}}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
      const std::string bytes(length, 'y');
      EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(length));
      ::close(ends[1]);
    });
    std::string bytes;
    std::string problem;
    const platform::File readEnd(files, ends[0]);
    const bool read = ReadWholeInput(files, readEnd, 1000, bytes, problem);
    writer.join();
    EXPECT_EQ(read, length <= 1000) << length;
    EXPECT_EQ(bytes.size(), length <= 1000 ? length : 0);
  }
}

}  // namespace
}  // namespace dsvalcpy::dstree
