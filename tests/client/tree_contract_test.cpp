// The contract that every tree behind the client library keeps, run over each tree that
// TreeFactories() lists. The cases that need a tree to hold more than every tree holds run
// over the trees that hold it (TreeFactoriesHolding).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/syntax_ids.h"
#include "client/tree.h"
#include "tests/client/tree_factories.h"

namespace dsvalcpy::client {
namespace {

using client::kAmbiguousName;
using client::kBadChangeKind;
using client::kInvalidValue;
using client::kMalformedName;
using client::kNameTooLong;
using client::kSyntaxMismatch;
using client::kUnknownAttribute;
using directory::kChangeAddValue;
using directory::kChangeRemoveAttribute;
using directory::kNoSuchAttribute;
using directory::kNoSuchObject;
using directory::kNoSuchValue;
using directory::kStreamModeRead;
using directory::kStreamModeWrite;
using directory::kSuccess;
using platform::kOpenReadWriteTruncate;
using testing_trees::kAmbiguousNames;
using testing_trees::kSeededSchema;
using testing_trees::kUnwrittenStreams;
using testing_trees::TreeFactoriesHolding;
using testing_trees::TreeFactory;
using testing_trees::TreeSeed;
using testing_trees::TreeUnderTest;

// With no leading dot these names are taken from the default context, so they find the seeded
// users while that context is the root, as StandardSeed leaves it.
constexpr const char* kTamsk = "CN=Tamsk.OU=OU.O=O";
constexpr const char* kVelder = "CN=Velder.OU=OU.O=O";

// Containers come before what they hold, since a factory may add the objects in list order, as the
// memory tree's does. The two Twins differ in type alone: "Twin.OU.O" fits both, "CN=Twin.OU.O"
// fits one. The schema stays empty so that trees without kSeededSchema can take this seed.
TreeSeed StandardSeed() {
  return {"",
          {},
          {{"O=O", "Organization"},
           {"OU=OU.O=O", "Organizational Unit"},
           {kTamsk, "User"},
           {kVelder, "User"},
           {"CN=Twin.OU=OU.O=O", "User"},
           {"OU=Twin.OU=OU.O=O", "Organizational Unit"}}};
}

// The standard seed with attributes of its own in the schema.
TreeSeed SeedWithSchema() {
  TreeSeed seed = StandardSeed();
  // The octet string carries bytes of any value, and the integer lets a case send a value of the
  // wrong length. A tree must hold kSeededSchema to be given this seed.
  seed.schema = {{"Employee Badge", kSyntaxOctetString}, {"Badge Number", kSyntaxInteger}};
  return seed;
}

// The caller names the syntax instead of having it looked up by attribute, so a case can send one
// that is not the attribute's and expect kSyntaxMismatch.
Change Add(std::string attribute, std::uint32_t syntaxId, std::string value) {
  return {kChangeAddValue, std::move(attribute), syntaxId, std::move(value)};
}
// A clear carries syntax id 0 and no value. The cases clear both a string and a stream attribute
// this way, so a tree must not hold the 0 against the attribute's syntax.
Change Clear(std::string attribute) {
  return {kChangeRemoveAttribute, std::move(attribute), 0, {}};
}
Change Title(std::string value) { return Add("Title", kSyntaxCaseIgnoreString, std::move(value)); }
// A stream value is added without bytes. Its content goes in afterwards through a descriptor, as
// in WriteStream, and the add has to come first because OpenStream does not create a value.
Change LoginScript() { return Add("Login Script", kSyntaxStream, ""); }

// Each case starts on a fresh tree made by the factory in its parameter, so what one case changes
// does not reach the next.
class TreeContractTest : public testing::TestWithParam<TreeFactory> {
 protected:
  void SetUp() override { Seed(StandardSeed()); }

  void Seed(const TreeSeed& seed) {
    // The old tree goes before the new one is made. A case that seeds again would otherwise have
    // two trees, and what each needs around it, alive at once.
    made_.reset();
    made_ = GetParam().make(seed);
    // A fatal failure during SetUp keeps the case's body from running, so tree() does not meet a
    // null made_ there.
    ASSERT_NE(made_, nullptr);
  }

  Tree& tree() { return made_->tree(); }
  // The tree's own spellings of what the seed and the cases name.
  const TreeUnderTest& spelling() const { return *made_; }

  // The object's values of one attribute; none when it holds none.
  std::vector<Value> Values(const char* object, const char* attribute) {
    std::vector<AttributeValues> attributes;
    const ResultCode result = tree().Read(object, {attribute}, attributes);
    // An object that holds none of the attributes asked for answers with this code. Turning it
    // into an empty list lets a case compare against "no values", while any other failure is still
    // reported below.
    if (result == kNoSuchAttribute) return {};
    EXPECT_EQ(result, kSuccess);
    EXPECT_EQ(attributes.size(), 1u);
    return attributes.empty() ? std::vector<Value>{} : attributes[0].values;
  }

  // Reads the whole login script through a descriptor made from the stream handle. The checks are
  // EXPECT because gtest's ASSERT macros need a function that returns void.
  std::string ReadStream(const char* object) {
    directory::StreamHandle handle = -1;
    EXPECT_EQ(tree().OpenStream(object, "Login Script", kStreamModeRead, handle), kSuccess);
    platform::FileDescriptors& fds = tree().Descriptors();
    const platform::Descriptor fd = fds.OpenOsfHandle(handle, 0);
    EXPECT_NE(fd, -1);
    const std::int32_t length = fds.FileLength(fd);
    EXPECT_GE(length, 0);
    // A failed FileLength is negative; made into a size it would be huge, so the buffer is then
    // left empty.
    std::string bytes(length < 0 ? 0 : length, '\0');
    std::size_t got = 0;
    // One read may give fewer bytes than asked for, so the loop continues from `got`. End of file
    // or an error stops it, and the size check after the close reports what is missing.
    while (got < bytes.size()) {
      const std::int32_t n = fds.Read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += n;
    }
    EXPECT_EQ(fds.Close(fd), 0);
    EXPECT_EQ(got, bytes.size());
    return bytes;
  }

  // Replaces the stream's content the way the command does: cut to zero, then one write.
  void WriteStream(const char* object, const std::string& bytes) {
    directory::StreamHandle handle = -1;
    ASSERT_EQ(tree().OpenStream(object, "Login Script", kStreamModeWrite, handle), kSuccess);
    platform::FileDescriptors& fds = tree().Descriptors();
    const platform::Descriptor fd = fds.OpenOsfHandle(handle, kOpenReadWriteTruncate);
    ASSERT_NE(fd, -1);
    // After the cut the write starts on an empty stream, so 5 bytes written over 30 leave a stream
    // of 5 with no tail of the old content.
    EXPECT_EQ(fds.ChangeSize(fd, 0), 0);
    // The whole content must go in with this one call; unlike ReadStream, there is no loop to pick
    // up a partial write.
    EXPECT_EQ(fds.Write(fd, bytes.data(), bytes.size()), static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(fds.Close(fd), 0);
  }

  // `second` is the change a tree must refuse, `code` the answer the whole modify must give, and
  // `what` names the row in a failure's trace.
  struct Refusal {
    const char* what;
    Change second;
    ResultCode code;
  };
  // Each modify whose change `second` is refused applies none of its changes: Tamsk keeps
  // its title and its written stream, and Velder, which holds neither, gets neither.
  void ExpectRefusedWhole(const std::vector<Refusal>& refusals) {
    ASSERT_EQ(tree().Modify(kTamsk, {Title("Engineer")}), kSuccess);
    ASSERT_EQ(tree().Modify(kTamsk, {LoginScript()}), kSuccess);
    WriteStream(kTamsk, "unchanged");
    for (const Refusal& c : refusals) {
      SCOPED_TRACE(c.what);
      // The refused change stands behind a change that is valid by itself. A tree that applied
      // changes as it met them would have cleared the title before it came to the refusal, and the
      // checks below would find it gone.
      EXPECT_EQ(tree().Modify(kTamsk, {Clear("Title"), c.second}), c.code);
      EXPECT_EQ(tree().Modify(kTamsk, {Clear("Login Script"), c.second}), c.code);
      EXPECT_EQ(tree().Modify(kVelder, {Title("Changed"), LoginScript(), c.second}), c.code);
      EXPECT_EQ(Values(kTamsk, "Title"), std::vector<Value>{"Engineer"});
      EXPECT_EQ(ReadStream(kTamsk), "unchanged");
      EXPECT_EQ(Values(kVelder, "Title"), std::vector<Value>{});
      directory::StreamHandle handle = -1;
      // Velder has no stream of its own, so an open that succeeds here would mean that the refused
      // modify had left its added login script behind.
      EXPECT_EQ(tree().OpenStream(kVelder, "Login Script", kStreamModeRead, handle), kNoSuchValue);
    }
  }

 private:
  // Owns the tree and whatever it needs around it. tree() and spelling() hand out references into
  // it, so none taken before a call of Seed may be used after it.
  std::unique_ptr<TreeUnderTest> made_;
};

// The cases of these fixtures need a tree to hold more than every tree holds; each runs over
// the trees that hold what its fixture names.
class TreeContractSeededSchemaTest : public TreeContractTest {
 protected:
  // This replaces the base SetUp instead of adding to it, so a single tree is made, with the wider
  // schema from the start.
  void SetUp() override { Seed(SeedWithSchema()); }
};
// These two keep the standard seed and add nothing. They are classes of their own because gtest
// ties a list of parameters to a suite, and each capability needs a different list of trees.
class TreeContractAmbiguousNamesTest : public TreeContractTest {};
class TreeContractUnwrittenStreamsTest : public TreeContractTest {};

TEST_P(TreeContractTest, ReadObjectInfoResolvesNames) {
  struct Case {
    // A std::string rather than a literal, because the last row builds its name of 1100
    // characters.
    std::string name;
    ResultCode code;
    const char* distinguishedName;
    const char* baseClass;
  };
  // The default context is the root, so a leading dot makes no difference. Letter case is ignored
  // and types may be left out, but a type that is given has to fit: "OU=Tamsk.OU.O" finds nothing
  // because Tamsk is a CN. "Tamsk.OU" is well formed and merely absent, whereas an empty
  // component, as in "Tamsk..O" or "CN=.OU.O", makes the name malformed.
  const Case cases[] = {
      {".Tamsk.OU.O", kSuccess, kTamsk, "User"},
      {"Tamsk.OU.O", kSuccess, kTamsk, "User"},
      {"cn=tamsk.ou=ou.o=o", kSuccess, kTamsk, "User"},
      {"VELDER.ou.o", kSuccess, kVelder, "User"},
      {"CN=Twin.OU.O", kSuccess, "CN=Twin.OU=OU.O=O", "User"},
      {"ou=twin.OU.O", kSuccess, "OU=Twin.OU=OU.O=O", "Organizational Unit"},
      {"Nobody.OU.O", kNoSuchObject, "", ""},
      {"OU=Tamsk.OU.O", kNoSuchObject, "", ""},
      {"Tamsk.OU", kNoSuchObject, "", ""},
      {"Tamsk..O", kMalformedName, "", ""},
      {"CN=.OU.O", kMalformedName, "", ""},
      {"", kMalformedName, "", ""},
      {std::string(1100, 'x'), kNameTooLong, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectSummary summary;
    ASSERT_EQ(tree().ReadObjectInfo(c.name, summary), c.code);
    if (c.code == kSuccess) {
      EXPECT_EQ(summary.distinguishedName, spelling().DistinguishedName(c.distinguishedName));
      EXPECT_EQ(summary.baseClass, spelling().BaseClass(c.baseClass));
    }
  }
}

TEST_P(TreeContractTest, NamesWithoutLeadingDotAreTakenFromTheDefaultContext) {
  TreeSeed seed = StandardSeed();
  seed.defaultContext = "OU=OU.O=O";
  Seed(seed);
  ObjectSummary summary;
  // Without a dot, "Tamsk" is completed to Tamsk.OU.O and found, while "Tamsk.OU.O" becomes
  // Tamsk.OU.O.OU.O, which does not exist. With a dot the context is left out, so ".Tamsk" is
  // looked for directly under the root and is not there.
  ASSERT_EQ(tree().ReadObjectInfo("Tamsk", summary), kSuccess);
  EXPECT_EQ(summary.distinguishedName, spelling().DistinguishedName(kTamsk));
  EXPECT_EQ(tree().ReadObjectInfo(".Tamsk.OU.O", summary), kSuccess);
  EXPECT_EQ(tree().ReadObjectInfo(".Tamsk", summary), kNoSuchObject);
  EXPECT_EQ(tree().ReadObjectInfo("Tamsk.OU.O", summary), kNoSuchObject);
}

TEST_P(TreeContractTest, ReadRefusesWhatIsNotThere) {
  struct Case {
    const char* object;
    std::vector<std::string> attributes;
    ResultCode code;
  };
  // With a title on Velder, its rows with unknown names cannot fail merely because the object is
  // empty. One unknown name must refuse the whole read, even beside an attribute that has a value,
  // as in {"Title", "Class"}.
  ASSERT_EQ(tree().Modify(kVelder, {Title("Engineer")}), kSuccess);
  const Case cases[] = {
      {"Nobody.OU.O", {"Title"}, kNoSuchObject},
      {"Tamsk.OU.O", {"Title"}, kNoSuchAttribute},
      {"Tamsk.OU.O", {"Title", "Login Script"}, kNoSuchAttribute},
      // A name no schema defines is an error, not an attribute the object lacks; the
      // object is looked for first.
      {"Velder.OU.O", {"No Such Attribute"}, kUnknownAttribute},
      {"Tamsk.OU.O", {"Telephon Number"}, kUnknownAttribute},
      {"Velder.OU.O", {"Title", "Class"}, kUnknownAttribute},
      {"Nobody.OU.O", {"No Such Attribute"}, kNoSuchObject},
      {"Velder..O", {"Title"}, kMalformedName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    std::vector<AttributeValues> attributes;
    EXPECT_EQ(tree().Read(c.object, c.attributes, attributes), c.code);
  }
}

TEST_P(TreeContractTest, ReadSpellsAttributesAsTheSchemaAndKeepsTheOrderOfValues) {
  // The titles are added out of alphabetical order, so a tree that sorts would answer Architect,
  // Engineer, Lead and fail.
  ASSERT_EQ(tree().Modify(kTamsk, {Title("Engineer"), Title("Lead"), Title("Architect")}),
            kSuccess);
  ASSERT_EQ(tree().Modify(kTamsk, {Add("Telephone Number", kSyntaxTelephoneNumber, "555-0100")}),
            kSuccess);

  std::vector<AttributeValues> attributes;
  // The fax number is in the schema but has no value here, so it is left out of the answer without
  // an error: three names asked, two entries back, in the order asked.
  ASSERT_EQ(tree().Read("Tamsk.OU.O", {"TELEPHONE number", "facsimile telephone number", "title"},
                        attributes),
            kSuccess);
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes[0].name, spelling().AttributeName("Telephone Number"));
  EXPECT_EQ(attributes[0].syntaxId, kSyntaxTelephoneNumber);
  EXPECT_EQ(attributes[0].values, std::vector<Value>{"555-0100"});
  EXPECT_EQ(attributes[1].name, spelling().AttributeName("Title"));
  EXPECT_EQ(attributes[1].syntaxId, kSyntaxCaseIgnoreString);
  EXPECT_EQ(attributes[1].values, (std::vector<Value>{"Engineer", "Lead", "Architect"}));
}

TEST_P(TreeContractSeededSchemaTest, ValuesOfEverySyntaxComeBackByteForByte) {
  // The length is passed because the first byte is zero and would end a C string at once. The line
  // end, 0x1a and 0xff are bytes that handling the value as text could change.
  const std::string badge("\x00\x01\xff\r\n\x1a", 6);
  // Four bytes is a length that an integer value may have. The zeros inside and the high bit of
  // the last byte show up a tree that cuts the value short or converts it.
  const std::string number("\x2a\x00\x00\x80", 4);
  ASSERT_EQ(
      tree().Modify(kTamsk, {Add("employee badge", kSyntaxOctetString, badge),
                             Add("Badge Number", kSyntaxInteger, number),
                             Add("Member", kSyntaxDistinguishedName, kVelder), LoginScript()}),
      kSuccess);
  EXPECT_EQ(Values(kTamsk, "Employee Badge"), std::vector<Value>{badge});
  EXPECT_EQ(Values(kTamsk, "Badge Number"), std::vector<Value>{number});
  EXPECT_EQ(Values(kTamsk, "Member"), std::vector<Value>{kVelder});

  std::vector<AttributeValues> attributes;
  // A stream attribute shows in Read as one empty value, which says that it is there; its bytes
  // are reached through OpenStream.
  ASSERT_EQ(tree().Read(kTamsk, {"login script"}, attributes), kSuccess);
  ASSERT_EQ(attributes.size(), 1u);
  EXPECT_EQ(attributes[0].name, "Login Script");
  EXPECT_EQ(attributes[0].syntaxId, kSyntaxStream);
  EXPECT_EQ(attributes[0].values, std::vector<Value>{""});
}

TEST_P(TreeContractTest, ClearingAnEmptyAttributeIsNoError) {
  EXPECT_EQ(tree().Modify(kTamsk, {Clear("title")}), kSuccess);
  EXPECT_EQ(Values(kTamsk, "Title"), std::vector<Value>{});
  // An attribute the schema does not know holds no value anywhere: clearing it changes
  // nothing and is no error either.
  EXPECT_EQ(tree().Modify(kTamsk, {Clear("Class")}), kSuccess);
}

TEST_P(TreeContractTest, AddingAValueThatIsThereIsNoError) {
  // The command sends values 1 to k again with the add of value k.
  ASSERT_EQ(tree().Modify(kTamsk, {Title("Engineer")}), kSuccess);
  // Engineer is sent twice and held once, still ahead of Lead: a repeated add neither doubles a
  // value nor moves it to the end.
  ASSERT_EQ(tree().Modify(kTamsk, {Title("Engineer"), Title("Lead")}), kSuccess);
  EXPECT_EQ(Values(kTamsk, "Title"), (std::vector<Value>{"Engineer", "Lead"}));
}

TEST_P(TreeContractTest, ClearAndAddInOneModifyLeavesTheNewValues) {
  ASSERT_EQ(tree().Modify(kTamsk, {Title("Engineer"), Title("Lead")}), kSuccess);
  // The changes count in the order listed: the clear drops Engineer and Lead, then Architect is
  // added. With the clear applied last, nothing would be left.
  ASSERT_EQ(tree().Modify(kTamsk, {Clear("Title"), Title("Architect")}), kSuccess);
  EXPECT_EQ(Values(kTamsk, "Title"), std::vector<Value>{"Architect"});
}

TEST_P(TreeContractTest, ModifyAppliesAllChangesOrNone) {
  // "abcd" has the four bytes an integer needs, so the syntax alone is wrong for Title and the
  // answer must be kSyntaxMismatch, not kInvalidValue.
  ExpectRefusedWhole({
      {"unknown attribute", Add("No Such Attribute", kSyntaxCaseIgnoreString, "x"),
       kUnknownAttribute},
      {"syntax of another attribute", Add("Title", kSyntaxInteger, "abcd"), kSyntaxMismatch},
      {"unknown change kind", Change{7, "Title", kSyntaxCaseIgnoreString, "x"}, kBadChangeKind},
  });
}

TEST_P(TreeContractSeededSchemaTest, ModifyWithAnIntegerOfThreeBytesAppliesNone) {
  // The syntax is the attribute's own, so the refusal is for the length of the value and has
  // another code than a wrong syntax.
  ExpectRefusedWhole(
      {{"integer of three bytes", Add("Badge Number", kSyntaxInteger, "abc"), kInvalidValue}});
}

TEST_P(TreeContractTest, ModifyRefusesMissingAndMalformedObjects) {
  EXPECT_EQ(tree().Modify("Nobody.OU.O", {Title("x")}), kNoSuchObject);
  EXPECT_EQ(tree().Modify("Tamsk..O", {Title("x")}), kMalformedName);
}

TEST_P(TreeContractAmbiguousNamesTest, ATypelessNameOfSeveralObjectsIsAmbiguous) {
  ObjectSummary summary;
  // Reading and modifying must refuse the name alike. A tree that settled for either Twin could
  // change the object that was not meant.
  EXPECT_EQ(tree().ReadObjectInfo("Twin.OU.O", summary), kAmbiguousName);
  std::vector<AttributeValues> attributes;
  EXPECT_EQ(tree().Read("Twin.OU.O", {"Title"}, attributes), kAmbiguousName);
  EXPECT_EQ(tree().Modify("Twin.OU.O", {Title("x")}), kAmbiguousName);
}

TEST_P(TreeContractTest, OpenStreamWithoutAValueIsNoSuchValue) {
  directory::StreamHandle handle = -1;
  // The object exists and the attribute is known, so the answer is about the missing value.
  // Opening for writing gets the same answer: it does not add one.
  EXPECT_EQ(tree().OpenStream(kTamsk, "Login Script", kStreamModeRead, handle), kNoSuchValue);
  EXPECT_EQ(tree().OpenStream(kTamsk, "login script", kStreamModeWrite, handle), kNoSuchValue);
  EXPECT_EQ(tree().OpenStream("Nobody.OU.O", "Login Script", kStreamModeRead, handle),
            kNoSuchObject);
}

TEST_P(TreeContractTest, StreamsAreReadAndWrittenThroughTheDescriptors) {
  ASSERT_EQ(tree().Modify(kTamsk, {LoginScript()}), kSuccess);
  // Writing no bytes still counts as writing: the stream can then be opened and read, which an
  // added but unwritten one may refuse.
  WriteStream(kTamsk, "");
  EXPECT_EQ(ReadStream(kTamsk), "");  // written empty, it is empty

  // The explicit length keeps what follows the zero byte. 30 takes in the 29 characters spelled
  // out and the literal's closing zero, so the content also ends in a zero byte.
  const std::string script("first line:\r\nsays: \"x\"\n\x1a\0tail", 30);
  WriteStream(kTamsk, script);
  EXPECT_EQ(ReadStream(kTamsk), script);
  WriteStream(kTamsk, "short");  // nothing of the longer content is left behind
  EXPECT_EQ(ReadStream(kTamsk), "short");

  // Each handle starts at the stream's start, whatever another handle has read.
  directory::StreamHandle first = -1;
  directory::StreamHandle second = -1;
  ASSERT_EQ(tree().OpenStream(kTamsk, "Login Script", kStreamModeRead, first), kSuccess);
  ASSERT_EQ(tree().OpenStream(kTamsk, "Login Script", kStreamModeRead, second), kSuccess);
  platform::FileDescriptors& fds = tree().Descriptors();
  const platform::Descriptor a = fds.OpenOsfHandle(first, 0);
  const platform::Descriptor b = fds.OpenOsfHandle(second, 0);
  char bytes[8] = {};
  EXPECT_EQ(fds.Read(a, bytes, 3), 3);
  // The content is "short". Had the handles shared one position, the 3 bytes read through `a`
  // would leave only "rt" for `b`, 2 bytes instead of 5.
  EXPECT_EQ(fds.Read(b, bytes, 5), 5);
  EXPECT_EQ(std::string(bytes, 5), "short");
  EXPECT_EQ(fds.Close(a), 0);
  EXPECT_EQ(fds.Close(b), 0);
}

TEST_P(TreeContractTest, ClearingAStreamAttributeRemovesItsStream) {
  ASSERT_EQ(tree().Modify(kTamsk, {LoginScript()}), kSuccess);
  WriteStream(kTamsk, "old script");
  ASSERT_EQ(tree().Modify(kTamsk, {Clear("Login Script")}), kSuccess);
  directory::StreamHandle handle = -1;
  EXPECT_EQ(tree().OpenStream(kTamsk, "Login Script", kStreamModeRead, handle), kNoSuchValue);
  EXPECT_EQ(Values(kTamsk, "Login Script"), std::vector<Value>{});

  // Once cleared, the attribute needs a new add before it can be written; the clear took away the
  // value along with the content.
  ASSERT_EQ(tree().Modify(kTamsk, {LoginScript()}), kSuccess);
  WriteStream(kTamsk, "new");
  EXPECT_EQ(ReadStream(kTamsk), "new");
}

TEST_P(TreeContractUnwrittenStreamsTest, AnAddedStreamHasNoValueUntilItIsWritten) {
  // Adding the value makes a stream that nobody has written: to a reader it has no value
  // yet (a run waits for it), never an empty content that nobody gave it.
  ASSERT_EQ(tree().Modify(kTamsk, {LoginScript()}), kSuccess);
  directory::StreamHandle handle = -1;
  EXPECT_EQ(tree().OpenStream(kTamsk, "Login Script", kStreamModeRead, handle), kNoSuchValue);
  // Nor has it one when added again after its clear, whatever it held before.
  WriteStream(kTamsk, "old script");
  ASSERT_EQ(tree().Modify(kTamsk, {Clear("Login Script")}), kSuccess);
  ASSERT_EQ(tree().Modify(kTamsk, {LoginScript()}), kSuccess);
  EXPECT_EQ(tree().OpenStream(kTamsk, "Login Script", kStreamModeRead, handle), kNoSuchValue);
}

// gtest appends this to the names of the cases, so two factories in one list must not share a
// name.
std::string TreeName(const testing::TestParamInfo<TreeFactory>& info) { return info.param.name; }

// The list is built before any case runs. That makes no trees: a factory's `make` is called later,
// from Seed.
INSTANTIATE_TEST_SUITE_P(Trees, TreeContractTest, testing::ValuesIn(testing_trees::TreeFactories()),
                         TreeName);
// The memory tree claims every capability, so this filtered list and the two below have at least
// one tree to run over.
INSTANTIATE_TEST_SUITE_P(Trees, TreeContractSeededSchemaTest,
                         testing::ValuesIn(TreeFactoriesHolding(kSeededSchema)), TreeName);
INSTANTIATE_TEST_SUITE_P(Trees, TreeContractAmbiguousNamesTest,
                         testing::ValuesIn(TreeFactoriesHolding(kAmbiguousNames)), TreeName);
INSTANTIATE_TEST_SUITE_P(Trees, TreeContractUnwrittenStreamsTest,
                         testing::ValuesIn(TreeFactoriesHolding(kUnwrittenStreams)), TreeName);

}  // namespace
}  // namespace dsvalcpy::client
