// The descriptor operations over an LDAP tree's stream handles, with a store in memory
// standing in for the server.

#include "ldap/stream_descriptors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ldap/ldap_result_codes.h"

namespace dsvalcpy::ldap {
namespace {

using platform::kOpenAppend;
using platform::kOpenReadWriteTruncate;
using platform::kOpenText;

// Records every value it is handed; refuses them while `refuse` is set, as a server that
// denies the change.
class RecordingStore final : public StreamStore {
 public:
  // What one accepted call carried. The defaulted comparison lets a test compare the whole history
  // of calls at once.
  struct Stored {
    std::string dn;
    std::string attribute;
    std::string bytes;
    bool operator==(const Stored&) const = default;
  };

  // A refusal returns before anything is recorded, so stored holds accepted values only. The bytes
  // are copied because a string_view does not own what it points to.
  ResultCode ReplaceStreamValue(const std::string& dn, const std::string& attribute,
                                std::string_view bytes) override {
    if (refuse) return ldap::kLdapInsufficientAccess;
    stored.push_back({dn, attribute, std::string(bytes)});
    return 0;
  }

  bool refuse = false;
  std::vector<Stored> stored;
};

constexpr const char* kDn = "cn=Glimmerby,o=O";
// Holds what a text mode could spoil: a CR LF pair, the 0x1A that Windows text mode takes for the
// end of the file, and a zero byte. The length is given because a plain C string would stop at
// that zero; 24 is the 23 bytes written out and the literal's closing zero.
const std::string kScript("first line:\r\nlast\x1a\n\0end", 24);

class StreamDescriptorsTest : public testing::Test {
 protected:
  // Opens a stream and wraps its handle in one step. A refused wrap comes back as -1, which the
  // caller has to check.
  platform::Descriptor OpenWrapped(std::string bytes, bool writable, int flags) {
    const platform::StreamHandle handle = streams_.Open(kDn, "loginScript", bytes, writable);
    return streams_.OpenOsfHandle(handle, flags);
  }

  // Reads from the current position, not from the start, until a read gives nothing. The chunk is
  // capped at 64, the size of the buffer.
  std::string ReadAll(platform::Descriptor fd, std::uint32_t chunk) {
    std::string bytes;
    char buffer[64];
    for (;;) {
      const std::int32_t n = streams_.Read(fd, buffer, std::min<std::uint32_t>(chunk, 64));
      EXPECT_GE(n, 0);
      // Also leaves on a negative count, which would otherwise loop forever or reach append as a
      // huge length.
      if (n <= 0) return bytes;
      bytes.append(buffer, n);
    }
  }

  // Must stay above streams_, which is built on it and so has to be destroyed first.
  RecordingStore store_;
  StreamDescriptors streams_{store_};
};

TEST_F(StreamDescriptorsTest, ReadsGiveTheValueByteForByte) {
  // One byte at a time, a size that does not divide the 24 bytes evenly (four reads of 5 and one
  // of 4), and one larger than the value.
  for (std::uint32_t chunk : {1u, 5u, 64u}) {
    SCOPED_TRACE(chunk);
    const platform::Descriptor fd = OpenWrapped(kScript, false, 0);
    ASSERT_NE(fd, -1);
    EXPECT_EQ(streams_.FileLength(fd), static_cast<std::int32_t>(kScript.size()));
    EXPECT_EQ(ReadAll(fd, chunk), kScript);
    EXPECT_EQ(streams_.FileLength(fd), static_cast<std::int32_t>(kScript.size()));
    EXPECT_EQ(streams_.Close(fd), 0);
  }
  // Neither reading nor closing may send anything to the server.
  EXPECT_TRUE(store_.stored.empty());
}

TEST_F(StreamDescriptorsTest, SizeChangeAndWriteReachTheStoreAtOnce) {
  const platform::Descriptor fd =
      OpenWrapped("an old script, longer than the new", true, kOpenReadWriteTruncate);
  ASSERT_NE(fd, -1);
  ASSERT_EQ(streams_.ChangeSize(fd, 0), 0);
  ASSERT_EQ(streams_.Write(fd, kScript.data(), kScript.size()),
            static_cast<std::int32_t>(kScript.size()));
  ASSERT_EQ(streams_.Write(fd, "++", 2), 2);
  // Each change hands over the whole value, not just the piece written: 0 bytes, then 24, then 26
  // for the two plus signs.
  const std::vector<RecordingStore::Stored> expected = {
      {kDn, "loginScript", ""},
      {kDn, "loginScript", kScript},
      {kDn, "loginScript", kScript + "++"},
  };
  EXPECT_EQ(store_.stored, expected);
  EXPECT_EQ(streams_.FileLength(fd), static_cast<std::int32_t>(kScript.size() + 2));
}

// Traced: writing XY makes XYcdef and leaves the position at 2. Size 3 gives XYc, size 5 adds two
// zero bytes, and Z then lands at position 2, giving XYZ and the two zeros.
TEST_F(StreamDescriptorsTest, SizeChangeKeepsThePositionAndFillsWithZeros) {
  const platform::Descriptor fd = OpenWrapped("abcdef", true, 0);
  ASSERT_EQ(streams_.Write(fd, "XY", 2), 2);
  ASSERT_EQ(streams_.ChangeSize(fd, 3), 0);
  ASSERT_EQ(streams_.ChangeSize(fd, 5), 0);
  ASSERT_EQ(streams_.Write(fd, "Z", 1), 1);
  ASSERT_EQ(store_.stored.size(), 4u);
  EXPECT_EQ(store_.stored[1].bytes, std::string("XYc", 3));
  EXPECT_EQ(store_.stored[2].bytes, std::string("XYc\0\0", 5));
  EXPECT_EQ(store_.stored[3].bytes, std::string("XYZ\0\0", 5));
}

TEST_F(StreamDescriptorsTest, AppendWritesAtTheEnd) {
  // The position starts at 0, yet with the append flag the write must land after abc.
  const platform::Descriptor fd = OpenWrapped("abc", true, kOpenAppend);
  ASSERT_EQ(streams_.Write(fd, "de", 2), 2);
  ASSERT_EQ(store_.stored.size(), 1u);
  EXPECT_EQ(store_.stored[0].bytes, "abcde");
}

TEST_F(StreamDescriptorsTest, ARefusedChangeFailsAndLeavesTheStream) {
  const platform::Descriptor fd = OpenWrapped("keep", true, kOpenReadWriteTruncate);
  // Set only after opening. The length of 4 below also shows that the truncate flag alone does not
  // empty the stream; that takes ChangeSize.
  store_.refuse = true;
  EXPECT_EQ(streams_.ChangeSize(fd, 0), -1);
  EXPECT_EQ(streams_.Write(fd, "lost", 4), -1);
  EXPECT_EQ(streams_.FileLength(fd), 4);
  EXPECT_EQ(ReadAll(fd, 64), "keep");
  // The refused write did not move the position; the read moved it to the end.
  store_.refuse = false;
  EXPECT_EQ(streams_.Write(fd, "X", 1), 1);
  ASSERT_EQ(store_.stored.size(), 1u);
  EXPECT_EQ(store_.stored[0].bytes, "keepX");
}

TEST_F(StreamDescriptorsTest, AStreamOpenedForReadingIsNotChanged) {
  // The stream's own writable setting wins over the read-write flags given when it is wrapped.
  const platform::Descriptor fd = OpenWrapped("keep", false, kOpenReadWriteTruncate);
  EXPECT_EQ(streams_.ChangeSize(fd, 0), -1);
  EXPECT_EQ(streams_.Write(fd, "x", 1), -1);
  EXPECT_TRUE(store_.stored.empty());
}

TEST_F(StreamDescriptorsTest, UnknownWrappedTwiceTextModeAndClosedAreRefused) {
  const platform::StreamHandle handle = streams_.Open(kDn, "loginScript", "abc", true);
  char byte = 0;
  // Not yet wrapped: a handle is no descriptor.
  EXPECT_EQ(streams_.Read(handle, &byte, 1), -1);
  // Refusing text mode must not use up the handle, since the next line wraps the same one
  // successfully.
  EXPECT_EQ(streams_.OpenOsfHandle(handle, kOpenText), -1);
  const platform::Descriptor fd = streams_.OpenOsfHandle(handle, 0);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(streams_.OpenOsfHandle(handle, 0), -1);
  // Only one handle was opened, so this number belongs to no stream.
  EXPECT_EQ(streams_.OpenOsfHandle(handle + 100, 0), -1);
  EXPECT_EQ(streams_.Close(fd), 0);
  // From here on the closed descriptor has to fail in each operation, a second close included.
  EXPECT_EQ(streams_.Close(fd), -1);
  EXPECT_EQ(streams_.FileLength(fd), -1);
  EXPECT_EQ(streams_.Read(fd, &byte, 1), -1);
  EXPECT_EQ(streams_.Write(fd, "x", 1), -1);
  EXPECT_EQ(streams_.ChangeSize(fd, 0), -1);
  EXPECT_TRUE(store_.stored.empty());
}

TEST_F(StreamDescriptorsTest, EachHandleHasItsOwnPosition) {
  const platform::Descriptor first = OpenWrapped("12345", false, 0);
  const platform::Descriptor second = OpenWrapped("abcde", false, 0);
  ASSERT_NE(first, second);
  char buffer[3];
  // The second stream is read to its end between two reads of the first. A shared position would
  // lose the 45 still waiting there.
  ASSERT_EQ(streams_.Read(first, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "123");
  EXPECT_EQ(ReadAll(second, 64), "abcde");
  EXPECT_EQ(ReadAll(first, 64), "45");
  // The end of the value is a count of 0, not the -1 of a failure.
  EXPECT_EQ(streams_.Read(first, buffer, 3), 0);
}

}  // namespace
}  // namespace dsvalcpy::ldap
