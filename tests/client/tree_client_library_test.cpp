/*
 * Drives TreeClientLibrary call by call over a tree in memory and checks result codes, replies and
 * what the tree holds afterwards. The fixture's opener gives its tree to the library at the first
 * successful NWCallsInit, while a raw pointer lets tests seed and inspect the tree without going
 * through the library. The calls depend on their order: client, Unicode tables, context, buffers,
 * then NWDSInitBuf before a buffer is filled. Reads put names into one buffer and take values from
 * another, and modifications collect changes in a third. Several tests break that order or pass
 * bad handles and arguments to pin down which error comes back.
 */
#include "client/tree_client_library.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/syntax_ids.h"
#include "tests/support/memory_tree.h"

namespace dsvalcpy::client {
namespace {

using client::kBadArgument;
using client::kBadIterationHandle;
using client::kBadStreamMode;
using client::kBufferNotInitialized;
using client::kBufferWrongOperation;
using client::kChangeWithoutValue;
using client::kClientNotStarted;
using client::kResultTooLong;
using client::kUnicodeTablesNotLoaded;
using client::kUnknownBuffer;
using client::kUnknownContext;
using client::kValueTooLarge;
using directory::BufferHandle;
using directory::ContextHandle;
using directory::kBufferOperationModifyEntry;
using directory::kBufferOperationRead;
using directory::kBufferSize;
using directory::kChangeAddValue;
using directory::kChangeRemoveAttribute;
using directory::kIterationStart;
using directory::kNoSuchObject;
using directory::kNoSuchValue;
using directory::kStreamModeRead;
using directory::kStreamModeWrite;
using directory::kSuccess;

constexpr const char* kTamsk = "CN=Tamsk.OU=OU.O=O";
constexpr const char* kVelder = "CN=Velder.OU=OU.O=O";

// The tree is seeded in the constructor but the client is not started there, so that tests can
// check the behaviour before the start or make the opener fail. A test that needs a working
// context and buffers calls Start itself.
class TreeClientLibraryTest : public testing::Test {
 protected:
  // The opener runs when NWCallsInit is called, not here, so it may refer to a tree that the
  // constructor's body makes afterwards. It captures this and reads the members as they are at the
  // time of the call.
  TreeClientLibraryTest()
      : library_([this](std::unique_ptr<Tree>& opened) {
          // Counted before the result is looked at, so failed attempts are included.
          ++opens_;
          // Returning before the move leaves the tree with the fixture, which is what lets a later
          // start succeed.
          if (openResult_ != kSuccess) return openResult_;
          opened = std::move(owned_);
          return kSuccess;
        }) {
    owned_ = std::make_unique<MemoryTree>();
    // Stays valid after the opener moves owned_ away, because the move changes the owner and not
    // the tree's address.
    tree_ = owned_.get();
    EXPECT_EQ(tree_->AddObject(kTamsk, "User"), kSuccess);
    EXPECT_EQ(tree_->AddObject(kVelder, "User"), kSuccess);
    // A class name of 68 characters is too long for the base class field of ObjectInfo; one test
    // reads this object to see that refused.
    EXPECT_EQ(tree_->AddObject("CN=Longclass.O=O", std::string(68, 'c')), kSuccess);
  }

  // The command's set-up: client, tables, context, three buffers.
  void Start() {
    // The order matters: the tables need a started client, and a context needs the tables. Both
    // arguments must be null. A failed ASSERT_EQ ends Start but not the calling test, which would
    // go on with handles still at 0.
    ASSERT_EQ(library_.NWCallsInit(nullptr, nullptr), kSuccess);
    directory::LocaleInfo locale;
    ASSERT_EQ(library_.NWQueryLocale(locale), kSuccess);
    ASSERT_EQ(library_.NWInitUnicodeTables(locale.countryCode, locale.codePage), kSuccess);
    ASSERT_EQ(library_.NWDSCreateContextHandle(context_), kSuccess);
    // The buffers are allocated but not yet set up for an operation; that takes an NWDSInitBuf,
    // which the tests make themselves.
    ASSERT_EQ(library_.NWDSAllocBuf(kBufferSize, request_), kSuccess);
    ASSERT_EQ(library_.NWDSAllocBuf(kBufferSize, reply_), kSuccess);
    ASSERT_EQ(library_.NWDSAllocBuf(kBufferSize, changes_), kSuccess);
  }

  // Works before and after Start, since it uses the tree directly. The values go in as one Modify,
  // in the order given.
  void AddToTree(const char* object, const char* attribute, std::uint32_t syntaxId,
                 const std::vector<Value>& values) {
    std::vector<Change> changes;
    for (const Value& value : values)
      changes.push_back({kChangeAddValue, attribute, syntaxId, value});
    ASSERT_EQ(tree_->Modify(object, changes), kSuccess);
  }

  // A failed read looks the same as an attribute without values: both give an empty list.
  std::vector<Value> TreeValues(const char* object, const char* attribute) {
    std::vector<AttributeValues> attributes;
    if (tree_->Read(object, {attribute}, attributes) != kSuccess) return {};
    return attributes.at(0).values;
  }

  // Sets the request buffer up afresh, so it holds just this one name however often it is called.
  // The iteration handle goes in and comes out: the caller passes kIterationStart first, then
  // whatever the last call left there, until it is kIterationStart again.
  ResultCode ReadOnce(const char* object, const char* attribute, std::int32_t& iterationHandle) {
    EXPECT_EQ(library_.NWDSInitBuf(context_, kBufferOperationRead, request_), kSuccess);
    EXPECT_EQ(library_.NWDSPutAttrName(context_, request_, attribute), kSuccess);
    return library_.NWDSRead(context_, object, 1, 0, request_, iterationHandle, reply_);
  }

  // Takes every value of the one attribute of the reply, as value blocks.
  std::vector<std::string> TakeValues(std::string& name, std::uint32_t& syntaxId) {
    std::uint32_t count = 0;
    EXPECT_EQ(library_.NWDSGetAttrCount(context_, reply_, count), kSuccess);
    EXPECT_EQ(count, 1u);
    char attributeName[directory::kAttributeNameBytes];
    std::uint32_t valueCount = 0;
    // valueCount is the number of values in this reply, which can be fewer than the attribute has
    // in the tree.
    EXPECT_EQ(library_.NWDSGetAttrName(context_, reply_, attributeName, valueCount, syntaxId),
              kSuccess);
    name = attributeName;
    std::vector<std::string> blocks;
    for (std::uint32_t i = 0; i < valueCount; ++i) {
      std::uint32_t size = 0;
      // The size is asked for first because NWDSGetAttrVal is given no length and writes into the
      // block as it stands. No index is passed either: asking for the size stays on the current
      // value, and taking the value moves on to the next.
      EXPECT_EQ(library_.NWDSComputeAttrValSize(context_, reply_, syntaxId, size), kSuccess);
      std::string block(size, '\0');
      EXPECT_EQ(library_.NWDSGetAttrVal(context_, reply_, syntaxId, block.data()), kSuccess);
      blocks.push_back(block);
    }
    return blocks;
  }

  // Holds the tree until the opener gives it away, and is null from then on.
  std::unique_ptr<MemoryTree> owned_;
  MemoryTree* tree_ = nullptr;
  int opens_ = 0;
  // Set to another code by a test to make the next start fail.
  ResultCode openResult_ = kSuccess;
  TreeClientLibrary library_;
  ContextHandle context_ = 0;
  BufferHandle request_ = 0;
  BufferHandle reply_ = 0;
  BufferHandle changes_ = 0;
};

// The handles 1 and 2 have not been handed out, yet the answer is kClientNotStarted and not an
// unknown handle: the start is checked before the handles.
TEST_F(TreeClientLibraryTest, NothingWorksBeforeTheClientIsStarted) {
  directory::ContextHandle context = 0;
  BufferHandle buffer = 0;
  directory::ObjectInfo info;
  char name[directory::kDistinguishedNameBytes];
  std::int32_t iteration = kIterationStart;
  directory::StreamHandle stream = -1;
  EXPECT_EQ(library_.NWInitUnicodeTables(1, 65001), kClientNotStarted);
  EXPECT_EQ(library_.NWDSCreateContextHandle(context), kClientNotStarted);
  EXPECT_EQ(library_.NWDSAllocBuf(kBufferSize, buffer), kClientNotStarted);
  EXPECT_EQ(library_.NWDSReadObjectInfo(1, kTamsk, name, info), kClientNotStarted);
  EXPECT_EQ(library_.NWDSRead(1, kTamsk, 1, 0, 1, iteration, 2), kClientNotStarted);
  EXPECT_EQ(library_.NWDSModifyObject(1, kTamsk, iteration, 0, 1), kClientNotStarted);
  EXPECT_EQ(library_.NWDSOpenStream(1, kTamsk, "Login Script", kStreamModeRead, stream),
            kClientNotStarted);
  // Descriptors() itself may be called before the start; opening a handle through it fails with
  // -1.
  EXPECT_EQ(library_.Descriptors().OpenOsfHandle(0, 0), -1);
  EXPECT_EQ(opens_, 0);

  directory::LocaleInfo locale;
  // The locale can be asked for without a started client, and gives the library's fixed country
  // code and code page.
  EXPECT_EQ(library_.NWQueryLocale(locale), kSuccess);
  EXPECT_EQ(locale.countryCode, TreeClientLibrary::kCountryCode);
  EXPECT_EQ(locale.codePage, TreeClientLibrary::kCodePage);

  int reserved = 0;
  // A pointer that is not null is refused in either position. These refusals do not reach the
  // opener, as the count of 1 at the end of the test shows.
  EXPECT_EQ(library_.NWCallsInit(&reserved, nullptr), kBadArgument);
  EXPECT_EQ(library_.NWCallsInit(nullptr, &reserved), kBadArgument);
  ASSERT_EQ(library_.NWCallsInit(nullptr, nullptr), kSuccess);
  EXPECT_EQ(library_.NWDSCreateContextHandle(context), kUnicodeTablesNotLoaded);
  // Releasing tables that are not loaded is an error, not a silent success.
  EXPECT_EQ(library_.NWReleaseUnicodeTables(), kUnicodeTablesNotLoaded);
  ASSERT_EQ(library_.NWInitUnicodeTables(1, 65001), kSuccess);
  EXPECT_EQ(library_.NWDSCreateContextHandle(context), kSuccess);
  // 0 is not given out as a context, so a handle still at its starting value is recognised as
  // unknown.
  EXPECT_NE(context, 0u);
  // A second start keeps the tree that is open.
  EXPECT_EQ(library_.NWCallsInit(nullptr, nullptr), kSuccess);
  EXPECT_EQ(opens_, 1);
}

TEST_F(TreeClientLibraryTest, TheOpenersCodeComesBackFromNWCallsInit) {
  openResult_ = -802;
  // The opener's code is passed on unchanged, and the client stays not started, as the next call
  // shows.
  EXPECT_EQ(library_.NWCallsInit(nullptr, nullptr), -802);
  EXPECT_EQ(library_.NWInitUnicodeTables(1, 65001), kClientNotStarted);
  // A later start tries again.
  openResult_ = kSuccess;
  EXPECT_EQ(library_.NWCallsInit(nullptr, nullptr), kSuccess);
  // One failed attempt and one that worked; the failure is not remembered as a start.
  EXPECT_EQ(opens_, 2);
  EXPECT_EQ(library_.NWInitUnicodeTables(1, 65001), kSuccess);
}

TEST_F(TreeClientLibraryTest, UnknownAndReleasedHandlesAreRefused) {
  Start();
  ContextHandle released = 0;
  ASSERT_EQ(library_.NWDSCreateContextHandle(released), kSuccess);
  ASSERT_EQ(library_.NWDSReleaseContext(released), kSuccess);
  BufferHandle releasedBuffer = 0;
  ASSERT_EQ(library_.NWDSAllocBuf(kBufferSize, releasedBuffer), kSuccess);
  ASSERT_EQ(library_.NWDSReleaseBuf(releasedBuffer), kSuccess);
  BufferHandle fresh = 0;
  ASSERT_EQ(library_.NWDSAllocBuf(kBufferSize, fresh), kSuccess);
  EXPECT_NE(fresh, releasedBuffer);  // numbers are not handed out twice

  // Three kinds of bad handle: zero, a number not handed out, and one already released. The
  // buffers here are real but not set up, and the answer is still kUnknownContext, so the context
  // is checked before the state of the buffer.
  for (ContextHandle context : {ContextHandle{0}, ContextHandle{4242}, released}) {
    SCOPED_TRACE(context);
    directory::ObjectInfo info;
    char name[directory::kDistinguishedNameBytes];
    std::int32_t iteration = kIterationStart;
    std::uint32_t count = 0;
    directory::StreamHandle stream = -1;
    EXPECT_EQ(library_.NWDSInitBuf(context, kBufferOperationRead, request_), kUnknownContext);
    EXPECT_EQ(library_.NWDSPutAttrName(context, request_, "Title"), kUnknownContext);
    EXPECT_EQ(library_.NWDSReadObjectInfo(context, kTamsk, name, info), kUnknownContext);
    EXPECT_EQ(library_.NWDSRead(context, kTamsk, 1, 0, request_, iteration, reply_),
              kUnknownContext);
    EXPECT_EQ(library_.NWDSGetAttrCount(context, reply_, count), kUnknownContext);
    EXPECT_EQ(library_.NWDSPutChange(context, changes_, kChangeRemoveAttribute, "Title"),
              kUnknownContext);
    EXPECT_EQ(library_.NWDSModifyObject(context, kTamsk, iteration, 0, changes_), kUnknownContext);
    EXPECT_EQ(library_.NWDSOpenStream(context, kTamsk, "Login Script", 1, stream), kUnknownContext);
    EXPECT_EQ(library_.NWDSReleaseContext(context), kUnknownContext);
  }
  // The same three kinds for buffers, now with a good context.
  for (BufferHandle buffer : {BufferHandle{0}, BufferHandle{4242}, releasedBuffer}) {
    SCOPED_TRACE(buffer);
    std::int32_t iteration = kIterationStart;
    std::uint32_t count = 0;
    std::uint32_t syntaxId = 0;
    std::uint32_t size = 0;
    char name[directory::kAttributeNameBytes];
    char value[16];
    EXPECT_EQ(library_.NWDSInitBuf(context_, kBufferOperationRead, buffer), kUnknownBuffer);
    EXPECT_EQ(library_.NWDSPutAttrName(context_, buffer, "Title"), kUnknownBuffer);
    EXPECT_EQ(library_.NWDSRead(context_, kTamsk, 1, 0, buffer, iteration, reply_), kUnknownBuffer);
    // request_ is allocated but not set up, yet the unknown reply buffer is what gets reported:
    // both handles are looked up before the request's state is judged.
    EXPECT_EQ(library_.NWDSRead(context_, kTamsk, 1, 0, request_, iteration, buffer),
              kUnknownBuffer);
    EXPECT_EQ(library_.NWDSGetAttrCount(context_, buffer, count), kUnknownBuffer);
    EXPECT_EQ(library_.NWDSGetAttrName(context_, buffer, name, count, syntaxId), kUnknownBuffer);
    EXPECT_EQ(library_.NWDSComputeAttrValSize(context_, buffer, 3, size), kUnknownBuffer);
    EXPECT_EQ(library_.NWDSGetAttrVal(context_, buffer, 3, value), kUnknownBuffer);
    EXPECT_EQ(library_.NWDSPutChange(context_, buffer, kChangeRemoveAttribute, "Title"),
              kUnknownBuffer);
    EXPECT_EQ(library_.NWDSPutAttrVal(context_, buffer, 3, "x"), kUnknownBuffer);
    EXPECT_EQ(library_.NWDSModifyObject(context_, kTamsk, iteration, 0, buffer), kUnknownBuffer);
    // For releasedBuffer this is a second release, which is refused and does no harm to the
    // buffers still in use.
    EXPECT_EQ(library_.NWDSReleaseBuf(buffer), kUnknownBuffer);
  }
  BufferHandle buffer = 0;
  // The largest size accepted is kBufferSize, which Start uses; zero and one byte more are
  // refused.
  EXPECT_EQ(library_.NWDSAllocBuf(0, buffer), kBadArgument);
  EXPECT_EQ(library_.NWDSAllocBuf(kBufferSize + 1, buffer), kBadArgument);
}

// Follows a whole copy of one attribute: read the source, remove the attribute from the
// destination, then add the values from the reply one by one. The reply has to stay readable while
// the changes buffer is filled and sent.
TEST_F(TreeClientLibraryTest, ReadsAndModifiesAsTheCommandDoes) {
  AddToTree(kTamsk, "Title", kSyntaxCaseIgnoreString, {"Engineer", "Lead"});
  AddToTree(kVelder, "Title", kSyntaxCaseIgnoreString, {"Old"});
  Start();

  char distinguishedName[directory::kDistinguishedNameBytes];
  directory::ObjectInfo info;
  ASSERT_EQ(library_.NWDSReadObjectInfo(context_, ".Tamsk.OU.O", distinguishedName, info),
            kSuccess);
  // The name typed without types and with a leading dot comes back in its full typed form.
  EXPECT_STREQ(distinguishedName, kTamsk);
  EXPECT_STREQ(info.baseClass, "User");

  std::int32_t iteration = kIterationStart;
  ASSERT_EQ(ReadOnce(".Tamsk.OU.O", "title", iteration), kSuccess);
  // Back at the start value, so this one reply holds all there is.
  EXPECT_EQ(iteration, kIterationStart);

  ASSERT_EQ(library_.NWDSInitBuf(context_, kBufferOperationModifyEntry, changes_), kSuccess);
  ASSERT_EQ(library_.NWDSPutChange(context_, changes_, kChangeRemoveAttribute, "title"), kSuccess);
  ASSERT_EQ(library_.NWDSModifyObject(context_, "Velder.OU.O", iteration, 0, changes_), kSuccess);
  EXPECT_EQ(TreeValues(kVelder, "Title"), std::vector<Value>{});

  std::string name;
  std::uint32_t syntaxId = 0;
  const std::vector<std::string> blocks = TakeValues(name, syntaxId);
  // The request said "title"; the reply gives the name as the tree spells it.
  EXPECT_EQ(name, "Title");
  EXPECT_EQ(syntaxId, kSyntaxCaseIgnoreString);
  // Blocks of a string syntax end in a zero byte that counts towards the size: 8 letters and the
  // zero make 9, 4 and the zero make 5.
  EXPECT_EQ(blocks, (std::vector<std::string>{std::string("Engineer", 9), std::string("Lead", 5)}));
  // Set up once, ahead of the loop and not within it. Each turn adds a change and its value and
  // sends them, so a successful NWDSModifyObject must leave the buffer ready for the next change.
  ASSERT_EQ(library_.NWDSInitBuf(context_, kBufferOperationModifyEntry, changes_), kSuccess);
  for (const std::string& block : blocks) {
    ASSERT_EQ(library_.NWDSPutChange(context_, changes_, kChangeAddValue, name.c_str()), kSuccess);
    // The block goes in just as NWDSGetAttrVal gave it. No length is passed, so the closing zero
    // ends the string.
    ASSERT_EQ(library_.NWDSPutAttrVal(context_, changes_, syntaxId, block.data()), kSuccess);
    ASSERT_EQ(library_.NWDSModifyObject(context_, "Velder.OU.O", iteration, 0, changes_), kSuccess);
  }
  EXPECT_EQ(TreeValues(kVelder, "Title"), (std::vector<Value>{"Engineer", "Lead"}));
}

TEST_F(TreeClientLibraryTest, AReadGoesOnWhereTheReplyBeforeItStopped) {
  // 200 values of 500 bytes do not fit one 64512-byte reply.
  std::vector<Value> values;
  // The leading number makes the values distinct, so a lost, repeated or swapped one shows. With
  // it they take 501 to 503 bytes each, 100490 in total, which is more than one reply holds but
  // less than two.
  for (int i = 0; i < 200; ++i) values.push_back(std::to_string(i) + std::string(500, 'd'));
  AddToTree(kTamsk, "Description", kSyntaxCaseIgnoreString, values);
  Start();

  std::vector<Value> received;
  std::vector<std::int32_t> handles;
  std::int32_t iteration = kIterationStart;
  // The end test stands at the bottom because kIterationStart means two things: begin, when passed
  // in, and finished, when it comes back.
  do {
    ASSERT_EQ(ReadOnce(kTamsk, "Description", iteration), kSuccess);
    handles.push_back(iteration);
    std::string name;
    std::uint32_t syntaxId = 0;
    for (const std::string& block : TakeValues(name, syntaxId)) {
      // Drops the closing zero, so that the bytes compare with the values put into the tree.
      received.push_back(block.substr(0, block.size() - 1));
    }
    // Ends the test if the handle does not return to the start value; otherwise the loop could run
    // for ever.
    ASSERT_LE(handles.size(), 3u);
  } while (iteration != kIterationStart);
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_GT(handles[0], 0);
  EXPECT_EQ(received, values);  // every value once, in order

  // As large as the number of values, so there is nothing left to go on with. It is refused and
  // does not count as an empty reply.
  std::int32_t beyond = 200;
  EXPECT_EQ(ReadOnce(kTamsk, "Description", beyond), kBadIterationHandle);
  std::int32_t negative = -2;
  EXPECT_EQ(ReadOnce(kTamsk, "Description", negative), kBadIterationHandle);
}

// A value is not split over replies: 70000 bytes cannot fit into 64512, so going on with a further
// read would not help. The error comes back at once and the iteration handle stays as it was.
TEST_F(TreeClientLibraryTest, AValueLargerThanAReplyIsRefused) {
  ASSERT_EQ(tree_->DefineAttribute("Photo", kSyntaxOctetString), kSuccess);
  AddToTree(kTamsk, "Photo", kSyntaxOctetString, {std::string(70000, 'p')});
  Start();
  std::int32_t iteration = kIterationStart;
  EXPECT_EQ(ReadOnce(kTamsk, "Photo", iteration), kValueTooLarge);
  EXPECT_EQ(iteration, kIterationStart);
}

TEST_F(TreeClientLibraryTest, ReadArgumentsAndRequestsAreChecked) {
  AddToTree(kTamsk, "Title", kSyntaxCaseIgnoreString, {"Engineer"});
  Start();
  std::int32_t iteration = kIterationStart;
  ASSERT_EQ(library_.NWDSInitBuf(context_, kBufferOperationRead, request_), kSuccess);
  ASSERT_EQ(library_.NWDSPutAttrName(context_, request_, "Title"), kSuccess);
  // Each call changes one argument of the valid form that ReadOnce uses: first the 1, then the 0,
  // then the object name.
  EXPECT_EQ(library_.NWDSRead(context_, kTamsk, 2, 0, request_, iteration, reply_), kBadArgument);
  EXPECT_EQ(library_.NWDSRead(context_, kTamsk, 1, 1, request_, iteration, reply_), kBadArgument);
  EXPECT_EQ(library_.NWDSRead(context_, nullptr, 1, 0, request_, iteration, reply_), kBadArgument);
  // Allocated by Start but not set up, which is reported differently from a buffer set up for
  // another operation, below.
  EXPECT_EQ(library_.NWDSRead(context_, kTamsk, 1, 0, changes_, iteration, reply_),
            kBufferNotInitialized);
  ASSERT_EQ(library_.NWDSInitBuf(context_, kBufferOperationModifyEntry, changes_), kSuccess);
  EXPECT_EQ(library_.NWDSRead(context_, kTamsk, 1, 0, changes_, iteration, reply_),
            kBufferWrongOperation);
  EXPECT_EQ(library_.NWDSRead(context_, "Nobody.OU.O", 1, 0, request_, iteration, reply_),
            kNoSuchObject);
  // One buffer may be request and reply: the names are taken before the reply is written.
  ASSERT_EQ(library_.NWDSRead(context_, kTamsk, 1, 0, request_, iteration, request_), kSuccess);
  // The same buffer now holds the reply, so it answers the calls that take a reply apart.
  std::uint32_t count = 0;
  EXPECT_EQ(library_.NWDSGetAttrCount(context_, request_, count), kSuccess);
  EXPECT_EQ(count, 1u);
}

TEST_F(TreeClientLibraryTest, ObjectInfoThatDoesNotFitItsFieldIsRefused) {
  Start();
  // The starting text shows whether a failed call wrote to the name. It must survive both
  // failures, even the first, where the object exists and just its class is too long.
  char distinguishedName[directory::kDistinguishedNameBytes] = "untouched";
  directory::ObjectInfo info;
  EXPECT_EQ(library_.NWDSReadObjectInfo(context_, "Longclass.O", distinguishedName, info),
            kResultTooLong);
  EXPECT_EQ(library_.NWDSReadObjectInfo(context_, "Nobody.O", distinguishedName, info),
            kNoSuchObject);
  EXPECT_STREQ(distinguishedName, "untouched");
  EXPECT_EQ(library_.NWDSReadObjectInfo(context_, kTamsk, nullptr, info), kBadArgument);
}

TEST_F(TreeClientLibraryTest, ModifyArgumentsAreChecked) {
  Start();
  ASSERT_EQ(library_.NWDSInitBuf(context_, kBufferOperationModifyEntry, changes_), kSuccess);
  ASSERT_EQ(library_.NWDSPutChange(context_, changes_, kChangeAddValue, "Title"), kSuccess);
  std::int32_t iteration = kIterationStart;
  // A change that adds a value is incomplete until NWDSPutAttrVal follows. The refusal keeps the
  // buffer's content, so the value can still be supplied.
  EXPECT_EQ(library_.NWDSModifyObject(context_, kTamsk, iteration, 0, changes_),
            kChangeWithoutValue);
  // Names no attribute: the value belongs to the change put last, here the one for Title.
  ASSERT_EQ(library_.NWDSPutAttrVal(context_, changes_, kSyntaxCaseIgnoreString, "Lead"), kSuccess);
  EXPECT_EQ(library_.NWDSModifyObject(context_, kTamsk, iteration, 1, changes_), kBadArgument);
  // A modification cannot be continued from an earlier call, so a handle other than the start
  // value is refused.
  std::int32_t goingOn = 3;
  EXPECT_EQ(library_.NWDSModifyObject(context_, kTamsk, goingOn, 0, changes_), kBadIterationHandle);
  EXPECT_EQ(library_.NWDSModifyObject(context_, "Nobody.OU.O", iteration, 0, changes_),
            kNoSuchObject);
  // None of the refused calls touched the tree. The same buffer then succeeds without being filled
  // again, so it also came through those failures whole.
  EXPECT_EQ(TreeValues(kTamsk, "Title"), std::vector<Value>{});
  EXPECT_EQ(library_.NWDSModifyObject(context_, kTamsk, iteration, 0, changes_), kSuccess);
  EXPECT_EQ(TreeValues(kTamsk, "Title"), std::vector<Value>{"Lead"});
  EXPECT_EQ(iteration, kIterationStart);
}

TEST_F(TreeClientLibraryTest, StreamsOpenThroughTheTreeAndUseItsDescriptors) {
  Start();
  directory::StreamHandle handle = -1;
  // The object has no script yet, but the bad mode is reported first; with a good mode the missing
  // value is.
  EXPECT_EQ(library_.NWDSOpenStream(context_, kTamsk, "Login Script", 3, handle), kBadStreamMode);
  EXPECT_EQ(library_.NWDSOpenStream(context_, kTamsk, "Login Script", kStreamModeRead, handle),
            kNoSuchValue);
  // Goes straight to the tree after the start, and the library sees it, because both use the same
  // object. The empty value is what gives the stream something to open.
  AddToTree(kTamsk, "Login Script", kSyntaxStream, {""});

  // The 16 bytes are 15 characters and the literal's closing zero. The line ends, 0x1a and the
  // zero must come through without translation.
  const std::string script("first line:\r\n\x1a\n", 16);
  platform::FileDescriptors& fds = library_.Descriptors();
  ASSERT_EQ(library_.NWDSOpenStream(context_, kTamsk, "login script", kStreamModeWrite, handle),
            kSuccess);
  // The stream handle has to be turned into a descriptor before the bytes can be written. From
  // there on fd is what gets used and closed.
  platform::Descriptor fd = fds.OpenOsfHandle(handle, platform::kOpenReadWriteTruncate);
  ASSERT_NE(fd, -1);
  EXPECT_EQ(fds.Write(fd, script.data(), script.size()), 16);
  EXPECT_EQ(fds.Close(fd), 0);

  ASSERT_EQ(
      library_.NWDSOpenStream(context_, "Tamsk.OU.O", "Login Script", kStreamModeRead, handle),
      kSuccess);
  fd = fds.OpenOsfHandle(handle, 0);
  ASSERT_NE(fd, -1);
  // The length is checked before the content, so bytes added or lost on the way fail here.
  ASSERT_EQ(fds.FileLength(fd), 16);
  std::string bytes(16, '\0');
  EXPECT_EQ(fds.Read(fd, bytes.data(), 16), 16);
  EXPECT_EQ(bytes, script);
  EXPECT_EQ(fds.Close(fd), 0);
}

}  // namespace
}  // namespace dsvalcpy::client
