#include "client/directory_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client/syntax_ids.h"

namespace dsvalcpy::client {
namespace {

using client::kBufferCorrupt;
using client::kBufferEnd;
using client::kBufferFull;
using client::kBufferNotInitialized;
using client::kBufferWrongOperation;
using client::kChangeWithoutValue;
using client::kInvalidValue;
using client::kSyntaxMismatch;
using client::kUnknownSyntax;
using client::kValueTooLarge;
using directory::kBufferOperationModifyEntry;
using directory::kBufferOperationRead;
using directory::kBufferSize;
using directory::kChangeAddValue;
using directory::kChangeRemoveAttribute;
using directory::kSuccess;

// Bytes of a literal, embedded NULs included, without the literal's own terminator.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

std::uint32_t WordAt(DirectoryBuffer& buffer, std::size_t offset) {
  const std::uint8_t* p = buffer.bytes().data() + offset;
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

void SetWord(DirectoryBuffer& buffer, std::size_t offset, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) buffer.bytes()[offset + i] = static_cast<std::uint8_t>(word >> 8 * i);
}

std::string BytesAt(DirectoryBuffer& buffer, std::size_t offset, std::size_t count) {
  return std::string(reinterpret_cast<const char*>(buffer.bytes().data() + offset), count);
}

struct SyntaxCase {
  const char* what;
  std::uint32_t syntaxId;
  std::string encoded;  // the value block a caller puts and gets
  Value value;          // the value a tree holds
};

class ValueRoundTripTest : public testing::TestWithParam<SyntaxCase> {};

TEST_P(ValueRoundTripTest, PutThenGetGivesBackTheBytes) {
  const SyntaxCase& c = GetParam();
  DirectoryBuffer changes;
  ASSERT_EQ(changes.Init(kBufferOperationModifyEntry), kSuccess);
  ASSERT_EQ(changes.PutChange(kChangeAddValue, "Attribute"), kSuccess);
  ASSERT_EQ(changes.PutAttrVal(c.syntaxId, c.encoded.data()), kSuccess);
  // The value stands in the buffer as given, right after the change and its syntax id.
  EXPECT_EQ(BytesAt(changes, 32 + 17 + 4, c.encoded.size()), c.encoded);
  std::vector<Change> decoded;
  ASSERT_EQ(changes.Changes(decoded), kSuccess);
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].kind, kChangeAddValue);
  EXPECT_EQ(decoded[0].attributeName, "Attribute");
  EXPECT_EQ(decoded[0].syntaxId, c.syntaxId);
  EXPECT_EQ(decoded[0].value, c.value);

  DirectoryBuffer reply;
  std::int64_t next = 0;
  ASSERT_EQ(reply.WriteReply({{"Attribute", c.syntaxId, {c.value}}}, 0, next), kSuccess);
  EXPECT_EQ(next, -1);
  std::string name;
  std::uint32_t count = 0;
  std::uint32_t syntaxId = 0;
  ASSERT_EQ(reply.GetAttrName(name, count, syntaxId), kSuccess);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(syntaxId, c.syntaxId);
  std::uint32_t size = 0;
  ASSERT_EQ(reply.ComputeAttrValSize(c.syntaxId, size), kSuccess);
  ASSERT_EQ(size, c.encoded.size());
  std::string block(size, '\x55');
  ASSERT_EQ(reply.GetAttrVal(c.syntaxId, block.data()), kSuccess);
  EXPECT_EQ(block, c.encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Syntaxes, ValueRoundTripTest,
    testing::Values(
        SyntaxCase{"DistinguishedName", kSyntaxDistinguishedName, Bytes("CN=Velder.O=O\0"),
                   "CN=Velder.O=O"},
        SyntaxCase{"CaseExactString", kSyntaxCaseExactString, Bytes("Exact Case\0"), "Exact Case"},
        SyntaxCase{"CaseIgnoreString", kSyntaxCaseIgnoreString, Bytes("Engineer\0"), "Engineer"},
        SyntaxCase{"EmptyText", kSyntaxCaseIgnoreString, Bytes("\0"), ""},
        SyntaxCase{"TelephoneNumber", kSyntaxTelephoneNumber, Bytes("+1 555 0100\0"),
                   "+1 555 0100"},
        SyntaxCase{"ClassName", kSyntaxClassName, Bytes("User\0"), "User"},
        SyntaxCase{"Integer", kSyntaxInteger, Bytes("\x2a\x00\x00\x80"), Bytes("\x2a\x00\x00\x80")},
        SyntaxCase{"OctetString", kSyntaxOctetString, Bytes("\x04\x00\x00\x00\x00\x01\xff\x1a"),
                   Bytes("\x00\x01\xff\x1a")},
        SyntaxCase{"EmptyOctetString", kSyntaxOctetString, Bytes("\0\0\0\0"), ""},
        SyntaxCase{"Stream", kSyntaxStream, Bytes("\0\0\0\0"), ""}),
    [](const testing::TestParamInfo<SyntaxCase>& info) { return std::string(info.param.what); });

TEST(DirectoryBufferTest, LayoutIsAsDocumented) {
  DirectoryBuffer request;
  ASSERT_EQ(request.Init(kBufferOperationRead), kSuccess);
  ASSERT_EQ(request.PutAttrName("Title"), kSuccess);
  EXPECT_EQ(WordAt(request, 0), kBufferOperationRead);
  EXPECT_EQ(WordAt(request, 4), 32u + 4 + 5);  // used
  EXPECT_EQ(WordAt(request, 12), 1u);          // count
  EXPECT_EQ(BytesAt(request, 32, 9), Bytes("\x05\0\0\0Title"));

  DirectoryBuffer changes;
  ASSERT_EQ(changes.Init(kBufferOperationModifyEntry), kSuccess);
  ASSERT_EQ(changes.PutChange(kChangeRemoveAttribute, "Title"), kSuccess);
  ASSERT_EQ(changes.PutChange(kChangeAddValue, "Title"), kSuccess);
  EXPECT_EQ(WordAt(changes, 28), 1u);  // the add waits for its value
  ASSERT_EQ(changes.PutAttrVal(kSyntaxCaseIgnoreString, "Lead"), kSuccess);
  EXPECT_EQ(WordAt(changes, 0), kBufferOperationModifyEntry);
  EXPECT_EQ(WordAt(changes, 12), 2u);
  EXPECT_EQ(WordAt(changes, 28), 0u);
  EXPECT_EQ(BytesAt(changes, 32, WordAt(changes, 4) - 32),
            Bytes("\x06\0\0\0\x05\0\0\0Title"
                  "\x05\0\0\0\x05\0\0\0Title\x03\0\0\0Lead\0"));

  DirectoryBuffer reply;
  std::int64_t next = 0;
  ASSERT_EQ(reply.WriteReply({{"Title", kSyntaxCaseIgnoreString, {"A", "BC"}}}, 0, next), kSuccess);
  EXPECT_EQ(WordAt(reply, 0), DirectoryBuffer::kOperationReadReply);
  EXPECT_EQ(WordAt(reply, 8), 32u);  // cursor at the first attribute
  EXPECT_EQ(WordAt(reply, 12), 1u);
  EXPECT_EQ(BytesAt(reply, 32, WordAt(reply, 4) - 32), Bytes("\x05\0\0\0Title\x03\0\0\0\x02\0\0\0"
                                                             "A\0BC\0"));
}

TEST(DirectoryBufferTest, PutsThatDoNotFitAreRefusedAndChangeNothing) {
  // A 64-byte buffer: 32 bytes of header, 32 of room.
  DirectoryBuffer request(64);
  ASSERT_EQ(request.Init(kBufferOperationRead), kSuccess);
  ASSERT_EQ(request.PutAttrName(std::string(27, 'a')), kSuccess);  // 31 bytes
  EXPECT_EQ(request.PutAttrName("bb"), kBufferFull);               // 6 bytes, 1 left
  EXPECT_EQ(request.PutAttrName(""), client::kBadArgument);
  std::vector<std::string> names;
  ASSERT_EQ(request.RequestedNames(names), kSuccess);
  EXPECT_EQ(names, std::vector<std::string>{std::string(27, 'a')});

  struct Case {
    std::size_t textLength;
    ResultCode code;
  };
  // After one add change of "T" (9 bytes) and the value's syntax id (4), 19 bytes are left.
  for (const Case& c : {Case{18, kSuccess}, Case{19, kBufferFull}, Case{40000, kBufferFull}}) {
    SCOPED_TRACE(c.textLength);
    DirectoryBuffer changes(64);
    ASSERT_EQ(changes.Init(kBufferOperationModifyEntry), kSuccess);
    ASSERT_EQ(changes.PutChange(kChangeAddValue, "T"), kSuccess);
    const std::string text(c.textLength, 'v');
    EXPECT_EQ(changes.PutAttrVal(kSyntaxCaseIgnoreString, text.c_str()), c.code);
    std::vector<Change> decoded;
    EXPECT_EQ(changes.Changes(decoded), c.code == kSuccess ? kSuccess : kChangeWithoutValue);
  }

  // The whole 64512 bytes: the command's growing change list ends with a refused put.
  DirectoryBuffer changes;
  ASSERT_EQ(changes.Init(kBufferOperationModifyEntry), kSuccess);
  const std::string value(1000, 'v');
  int added = 0;
  ResultCode result = kSuccess;
  while (result == kSuccess) {
    result = changes.PutChange(kChangeAddValue, "Title");
    if (result == kSuccess) result = changes.PutAttrVal(kSyntaxCaseIgnoreString, value.c_str());
    if (result == kSuccess) ++added;
  }
  EXPECT_EQ(result, kBufferFull);
  EXPECT_EQ(added, (64512 - 32) / (4 + 4 + 5 + 4 + 1001));
}

TEST(DirectoryBufferTest, ValuesThatAreNoValuesOfTheirSyntaxAreRefused) {
  struct Case {
    const char* what;
    std::uint32_t syntaxId;
    std::string block;
    ResultCode code;
  };
  const Case cases[] = {
      {"text without a NUL in a whole buffer", kSyntaxCaseIgnoreString,
       std::string(kBufferSize + 16, 'x'), kInvalidValue},
      {"octet string longer than a whole buffer", kSyntaxOctetString,
       Bytes("\xff\xff\x00\x00") + std::string(16, 'x'), kInvalidValue},
      {"stream value that is not zero", kSyntaxStream, Bytes("\x01\0\0\0"), kInvalidValue},
      {"unknown syntax", 99, Bytes("\0\0\0\0"), kUnknownSyntax},
      {"syntax 0", 0, Bytes("\0\0\0\0"), kUnknownSyntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirectoryBuffer changes;
    ASSERT_EQ(changes.Init(kBufferOperationModifyEntry), kSuccess);
    ASSERT_EQ(changes.PutChange(kChangeAddValue, "Attribute"), kSuccess);
    EXPECT_EQ(changes.PutAttrVal(c.syntaxId, c.block.data()), c.code);
  }
}

TEST(DirectoryBufferTest, ChangesAndValuesComeInPairs) {
  DirectoryBuffer changes;
  ASSERT_EQ(changes.Init(kBufferOperationModifyEntry), kSuccess);
  EXPECT_EQ(changes.PutAttrVal(kSyntaxCaseIgnoreString, "x"), kChangeWithoutValue);
  ASSERT_EQ(changes.PutChange(kChangeRemoveAttribute, "Title"), kSuccess);
  EXPECT_EQ(changes.PutAttrVal(kSyntaxCaseIgnoreString, "x"), kChangeWithoutValue);
  ASSERT_EQ(changes.PutChange(kChangeAddValue, "Title"), kSuccess);
  EXPECT_EQ(changes.PutChange(kChangeAddValue, "Title"), kChangeWithoutValue);
  std::vector<Change> decoded;
  EXPECT_EQ(changes.Changes(decoded), kChangeWithoutValue);
  EXPECT_EQ(changes.PutChange(4, "Title"), kChangeWithoutValue);
  ASSERT_EQ(changes.PutAttrVal(kSyntaxCaseIgnoreString, "x"), kSuccess);
  EXPECT_EQ(changes.PutChange(4, "Title"), client::kBadChangeKind);
  ASSERT_EQ(changes.Changes(decoded), kSuccess);
  EXPECT_EQ(decoded.size(), 2u);
}

// Every call a buffer serves, made on a buffer in some state; each returns its code.
struct BufferCall {
  const char* name;
  ResultCode (*call)(DirectoryBuffer&);
};

const BufferCall kCalls[] = {
    {"PutAttrName", [](DirectoryBuffer& b) { return b.PutAttrName("Title"); }},
    {"RequestedNames",
     [](DirectoryBuffer& b) {
       std::vector<std::string> names;
       return b.RequestedNames(names);
     }},
    {"PutChange", [](DirectoryBuffer& b) { return b.PutChange(kChangeRemoveAttribute, "Title"); }},
    {"PutAttrVal", [](DirectoryBuffer& b) { return b.PutAttrVal(kSyntaxCaseIgnoreString, "x"); }},
    {"Changes",
     [](DirectoryBuffer& b) {
       std::vector<Change> changes;
       return b.Changes(changes);
     }},
    {"GetAttrCount",
     [](DirectoryBuffer& b) {
       std::uint32_t count = 0;
       return b.GetAttrCount(count);
     }},
    {"GetAttrName",
     [](DirectoryBuffer& b) {
       std::string name;
       std::uint32_t count = 0;
       std::uint32_t syntaxId = 0;
       return b.GetAttrName(name, count, syntaxId);
     }},
    {"ComputeAttrValSize",
     [](DirectoryBuffer& b) {
       std::uint32_t size = 0;
       return b.ComputeAttrValSize(kSyntaxCaseIgnoreString, size);
     }},
    {"GetAttrVal",
     [](DirectoryBuffer& b) {
       char value[kBufferSize];
       return b.GetAttrVal(kSyntaxCaseIgnoreString, value);
     }},
};

// Which operation each call belongs to: 0 read request, 1 modify entry, 2 read reply.
constexpr int kCallOperation[] = {0, 0, 1, 1, 1, 2, 2, 2, 2};

// Puts a buffer into a state: -1 never initialised, otherwise the operation of kCallOperation.
ResultCode Prepare(DirectoryBuffer& buffer, int state) {
  std::int64_t next = 0;
  switch (state) {
    case 0:
      return buffer.Init(kBufferOperationRead);
    case 1:
      return buffer.Init(kBufferOperationModifyEntry);
    case 2:
      return buffer.WriteReply({{"Title", kSyntaxCaseIgnoreString, {"x"}}}, 0, next);
    default:
      return kSuccess;
  }
}

TEST(DirectoryBufferTest, CallsOnABufferOfAnotherOperationAreRefused) {
  for (int state = -1; state < 3; ++state) {
    for (std::size_t i = 0; i < std::size(kCalls); ++i) {
      if (kCallOperation[i] == state) continue;
      SCOPED_TRACE(std::string(kCalls[i].name) + " in state " + std::to_string(state));
      DirectoryBuffer buffer;
      ASSERT_EQ(Prepare(buffer, state), kSuccess);
      const std::vector<std::uint8_t> before(buffer.bytes().begin(), buffer.bytes().end());
      EXPECT_EQ(kCalls[i].call(buffer),
                state == -1 ? kBufferNotInitialized : kBufferWrongOperation);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), buffer.bytes().begin()));
    }
  }
  DirectoryBuffer buffer;
  EXPECT_EQ(buffer.Init(kBufferOperationRead + 1), client::kBadArgument);
  EXPECT_EQ(buffer.Init(DirectoryBuffer::kOperationReadReply), client::kBadArgument);
}

TEST(DirectoryBufferTest, GetsPastTheEndAreRefused) {
  DirectoryBuffer reply;
  std::int64_t next = 0;
  ASSERT_EQ(reply.WriteReply({{"Title", kSyntaxCaseIgnoreString, {"Engineer", "Lead"}},
                              {"Surname", kSyntaxCaseIgnoreString, {"Tamsk"}}},
                             0, next),
            kSuccess);
  std::uint32_t count = 0;
  ASSERT_EQ(reply.GetAttrCount(count), kSuccess);
  EXPECT_EQ(count, 2u);
  std::uint32_t size = 0;
  char value[16] = {};
  EXPECT_EQ(reply.ComputeAttrValSize(kSyntaxCaseIgnoreString, size), kBufferEnd);  // no name yet

  std::string name;
  std::uint32_t syntaxId = 0;
  ASSERT_EQ(reply.GetAttrName(name, count, syntaxId), kSuccess);
  EXPECT_EQ(name, "Title");
  EXPECT_EQ(reply.ComputeAttrValSize(kSyntaxInteger, size), kSyntaxMismatch);
  ASSERT_EQ(reply.GetAttrVal(kSyntaxCaseIgnoreString, value), kSuccess);
  EXPECT_STREQ(value, "Engineer");
  // The next name skips the value not taken.
  ASSERT_EQ(reply.GetAttrName(name, count, syntaxId), kSuccess);
  EXPECT_EQ(name, "Surname");
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(reply.GetAttrVal(kSyntaxCaseIgnoreString, value), kSuccess);
  EXPECT_STREQ(value, "Tamsk");
  EXPECT_EQ(reply.ComputeAttrValSize(kSyntaxCaseIgnoreString, size), kBufferEnd);
  EXPECT_EQ(reply.GetAttrVal(kSyntaxCaseIgnoreString, value), kBufferEnd);
  EXPECT_EQ(reply.GetAttrName(name, count, syntaxId), kBufferEnd);
}

TEST(DirectoryBufferTest, RepliesHoldWhatFitsAndTellWhereToGoOn) {
  const std::vector<AttributeValues> attributes = {
      {"Title", kSyntaxCaseIgnoreString, {std::string(20, 'a'), std::string(20, 'b')}},
      {"Surname", kSyntaxCaseIgnoreString, {}},
      {"Description", kSyntaxCaseIgnoreString, {std::string(20, 'c')}}};
  // 80 bytes: the header (32), "Title" (17) and one value (21), but not two; then the
  // second value alone; then "Description" (23) and its value.
  DirectoryBuffer reply(80);
  std::int64_t next = 0;
  ASSERT_EQ(reply.WriteReply(attributes, 0, next), kSuccess);
  EXPECT_EQ(next, 1);
  ASSERT_EQ(reply.WriteReply(attributes, 1, next), kSuccess);
  EXPECT_EQ(next, 2);
  std::string name;
  std::uint32_t count = 0;
  std::uint32_t syntaxId = 0;
  ASSERT_EQ(reply.GetAttrName(name, count, syntaxId), kSuccess);
  EXPECT_EQ(name, "Title");
  EXPECT_EQ(count, 1u);
  char value[32] = {};
  ASSERT_EQ(reply.GetAttrVal(kSyntaxCaseIgnoreString, value), kSuccess);
  EXPECT_EQ(std::string(value), std::string(20, 'b'));
  // The attribute without values is left out; the last value ends the iteration.
  ASSERT_EQ(reply.WriteReply(attributes, 2, next), kSuccess);
  EXPECT_EQ(next, -1);
  ASSERT_EQ(reply.GetAttrName(name, count, syntaxId), kSuccess);
  EXPECT_EQ(name, "Description");

  EXPECT_EQ(reply.WriteReply({{"Title", kSyntaxCaseIgnoreString, {std::string(40, 'x')}}}, 0, next),
            kValueTooLarge);
  EXPECT_EQ(reply.GetAttrName(name, count, syntaxId), kBufferNotInitialized);
  EXPECT_EQ(reply.WriteReply({{"Badge", kSyntaxInteger, {"abc"}}}, 0, next), kInvalidValue);
}

TEST(DirectoryBufferTest, DamagedBytesAreRefused) {
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t word;
    ResultCode code;
  };
  // A reply of one attribute "Title" with the values "A" and "BC" (see the layout test).
  const Case cases[] = {
      {"unknown operation", 0, 77, kBufferCorrupt},
      {"used beyond the buffer", 4, kBufferSize + 1, kBufferCorrupt},
      {"used inside the header", 4, 8, kBufferCorrupt},
      {"cursor beyond used", 8, 5000, kBufferCorrupt},
      {"more attributes than bytes", 12, 3, kBufferCorrupt},
      {"name longer than the bytes", 32, 0xFFFFFFFF, kBufferCorrupt},
      {"empty name", 32, 0, kBufferCorrupt},
      {"more values than bytes", 45, 3, kBufferCorrupt},
      {"unknown syntax", 41, 99, kUnknownSyntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DirectoryBuffer reply;
    std::int64_t next = 0;
    ASSERT_EQ(reply.WriteReply({{"Title", kSyntaxCaseIgnoreString, {"A", "BC"}}}, 0, next),
              kSuccess);
    SetWord(reply, c.offset, c.word);
    // Take everything there is; the damage must show as the case's code, at some point.
    ResultCode first = kSuccess;
    std::string name;
    std::uint32_t count = 0;
    std::uint32_t syntaxId = 0;
    for (int attribute = 0; attribute < 4 && first == kSuccess; ++attribute) {
      first = reply.GetAttrName(name, count, syntaxId);
      for (std::uint32_t v = 0; v < count && first == kSuccess; ++v) {
        std::uint32_t size = 0;
        first = reply.ComputeAttrValSize(syntaxId, size);
        std::vector<char> value(size);
        if (first == kSuccess) first = reply.GetAttrVal(syntaxId, value.data());
      }
    }
    EXPECT_EQ(first, c.code);
  }
}

// Whatever bytes the array holds, every call gives a code of the buffer layer and touches
// no byte outside the array (the sanitizer build checks the second half).
TEST(DirectoryBufferTest, ArbitraryBytesNeverEscapeTheArray) {
  const std::vector<ResultCode> allowed = {kSuccess,
                                           kBufferNotInitialized,
                                           kBufferWrongOperation,
                                           kBufferCorrupt,
                                           kBufferEnd,
                                           kBufferFull,
                                           kSyntaxMismatch,
                                           kUnknownSyntax,
                                           kChangeWithoutValue,
                                           client::kBadChangeKind};
  std::mt19937 random(20240611);
  const std::uint32_t operations[] = {kBufferOperationRead, kBufferOperationModifyEntry,
                                      DirectoryBuffer::kOperationReadReply};
  for (int round = 0; round < 300; ++round) {
    DirectoryBuffer buffer;
    // Small numbers keep most rounds past the header checks and into the items.
    for (std::size_t i = 0; i < 1024; ++i) {
      buffer.bytes()[i] = random() % 4 == 0 ? random() % 256 : random() % 8;
    }
    SetWord(buffer, 0, operations[round % 3]);
    SetWord(buffer, 4, 32 + random() % 512);
    SetWord(buffer, 8, 32 + random() % 64);
    SetWord(buffer, 12, random() % 6);
    SetWord(buffer, 16, 0);
    SetWord(buffer, 20, random() % 3);
    SetWord(buffer, 24, 1 + random() % 7);
    for (int step = 0; step < 12; ++step) {
      const BufferCall& call = kCalls[random() % std::size(kCalls)];
      const ResultCode result = call.call(buffer);
      ASSERT_NE(std::find(allowed.begin(), allowed.end(), result), allowed.end())
          << call.name << " gave " << result << " in round " << round;
    }
  }
}

}  // namespace
}  // namespace dsvalcpy::client
