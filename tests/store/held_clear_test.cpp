// A clear that the source's values will follow goes with the first of them: driven step by
// step on two connections to one store, the writer doing what a run does (read the source,
// clear the destination, add the values one modify at a time, write the stream) and the
// reader looking at the destination in between. The reader sees the old values or some of
// the new ones, never none; and a clear held for adds that do not come is never lost.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client/syntax_ids.h"
#include "platform/posix/posix_file_system.h"
#include "store/store.h"
#include "store/store_admin.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::store {
namespace {

using client::Change;
using client::Value;
using directory::kChangeAddValue;
using directory::kChangeRemoveAttribute;
using testing_store::TempFolder;
using Values = std::vector<Value>;

constexpr const char* kTamsk = ".CN=Tamsk.O=O";
constexpr const char* kVelder = ".CN=Velder.O=O";
constexpr const char* kRudmer = ".CN=Rudmer.O=O";
const Values kOld = {"Old"};

Change Clear(const char* attribute) { return {kChangeRemoveAttribute, attribute, 0, {}}; }
Change AddTitle(const char* value) {
  return {kChangeAddValue, "Title", client::kSyntaxCaseIgnoreString, value};
}
Change AddScript() { return {kChangeAddValue, "Login Script", client::kSyntaxStream, ""}; }

class HeldClearTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Store::Create(files_, path_, false), 0);
    ASSERT_EQ(Store::Open(files_, path_, writer_), 0);
    const auto text = [](const char* bytes) {
      return ContentValue{ContentValue::Kind::kText, bytes, 0};
    };
    const auto stream = [](const char* bytes) {
      return ContentValue{ContentValue::Kind::kStream, bytes, 0};
    };
    TreeContent content;
    content.objects = {
        {"O=O", "Organization", {}},
        {"CN=Tamsk.O=O",
         "User",
         {{"Title", {text("Engineer"), text("Lead")}}, {"Login Script", {stream("New\r\n")}}}},
        {"CN=Velder.O=O",
         "User",
         {{"Title", {text("Old")}},
          {"Description", {text("Kept")}},
          {"Login Script", {stream("Old\r\n")}}}},
        {"CN=Rudmer.O=O", "User", {{"Title", {text("Other")}}}},
        {"CN=Pollex.O=O", "User", {}}};
    std::string problem;
    ASSERT_EQ(StoreAdmin(*writer_).Load(content, problem), 0) << problem;
    ASSERT_EQ(Store::Open(files_, path_, reader_), 0);
  }

  // The values of `attribute` of `object` as a connection reads them.
  static Values Read(Store& store, const char* object, const char* attribute) {
    std::vector<client::AttributeValues> read;
    const ResultCode code = store.Read(object, {attribute}, read);
    if (code == directory::kNoSuchAttribute) return {};
    EXPECT_EQ(code, 0);
    return read.empty() ? Values{} : read[0].values;
  }

  // What a run's stream copy reads of Velder's login script; the code when the open fails.
  static std::string Copied(Store& store) {
    directory::StreamHandle handle = -1;
    const ResultCode code =
        store.OpenStream(kVelder, "Login Script", directory::kStreamModeRead, handle);
    if (code != 0) return "<code " + std::to_string(code) + ">";
    // Wrapped first, as the run's stream copy does: the store's descriptors are its own.
    platform::FileDescriptors& fds = store.Descriptors();
    const platform::Descriptor fd = fds.OpenOsfHandle(handle, 0);
    if (fd == -1) return "<not wrapped>";
    const std::int32_t length = fds.FileLength(fd);
    if (length < 0) return "<no length>";
    std::string bytes(static_cast<std::size_t>(length), '\0');
    EXPECT_EQ(fds.Read(fd, bytes.data(), static_cast<std::uint32_t>(bytes.size())),
              static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(fds.Close(fd), 0);
    return bytes;
  }

  // The run's read of the source and its clear of the destination.
  void ReadTamskAndClearVelder(const char* attribute) {
    ASSERT_EQ(Read(*writer_, kTamsk, attribute).empty(), false);
    ASSERT_EQ(writer_->Modify(kVelder, {Clear(attribute)}), 0);
  }

  TempFolder folder_;
  const std::string path_ = folder_ / "tree.db";
  // Outlives the connections that use it.
  platform::posix::PosixFileSystem files_;
  std::unique_ptr<Store> writer_;
  std::unique_ptr<Store> reader_;
};

TEST_F(HeldClearTest, AReaderBetweenTheClearAndTheAddsSeesTheOldValuesThenSomeOfTheNew) {
  ASSERT_NO_FATAL_FAILURE(ReadTamskAndClearVelder("Title"));
  EXPECT_EQ(Read(*reader_, kVelder, "Title"), kOld);

  std::uint64_t before = writer_->changesApplied();
  ASSERT_EQ(writer_->ModifyRepeating(kVelder, {AddTitle("Engineer")}, 0), 0);
  EXPECT_EQ(Read(*reader_, kVelder, "Title"), Values{"Engineer"});
  // The clear went with the first add; the list that grows from it costs its new add only.
  EXPECT_EQ(writer_->changesApplied() - before, 2u);
  before = writer_->changesApplied();
  ASSERT_EQ(writer_->ModifyRepeating(kVelder, {AddTitle("Engineer"), AddTitle("Lead")}, 1), 0);
  EXPECT_EQ(Read(*reader_, kVelder, "Title"), (Values{"Engineer", "Lead"}));
  EXPECT_EQ(writer_->changesApplied() - before, 1u);
  EXPECT_EQ(Read(*reader_, kVelder, "Description"), Values{"Kept"});
}

TEST_F(HeldClearTest, AReaderSeesTheOldStreamUntilTheAddThenWaitsForTheWrite) {
  ASSERT_NO_FATAL_FAILURE(ReadTamskAndClearVelder("Login Script"));
  EXPECT_EQ(Read(*reader_, kVelder, "Login Script"), Values{""});
  EXPECT_EQ(Copied(*reader_), "Old\r\n");

  // The clear and the new stream in one transaction: from here the stream has no content
  // anybody gave it, and a reader's open says it has no value yet (a run waits for it).
  ASSERT_EQ(writer_->Modify(kVelder, {AddScript()}), 0);
  EXPECT_EQ(Read(*reader_, kVelder, "Login Script"), Values{""});
  EXPECT_EQ(Copied(*reader_), "<code -602>");

  directory::StreamHandle handle = -1;
  ASSERT_EQ(writer_->OpenStream(kVelder, "Login Script", directory::kStreamModeWrite, handle), 0);
  platform::FileDescriptors& fds = writer_->Descriptors();
  const platform::Descriptor fd = fds.OpenOsfHandle(handle, platform::kOpenReadWriteTruncate);
  ASSERT_EQ(fds.ChangeSize(fd, 0), 0);
  EXPECT_EQ(Copied(*reader_), "<code -602>");
  ASSERT_EQ(fds.Write(fd, "New\r\n", 5), 5);
  EXPECT_EQ(Copied(*reader_), "New\r\n");
}

struct NextCall {
  const char* label;
  std::function<ResultCode(Store& writer)> call;
  ResultCode result;
  Values velderTitles;  // as the reader sees them after the call
};

void PrintTo(const NextCall& c, std::ostream* out) { *out << c.label; }

class HeldClearNextCallTest : public HeldClearTest, public testing::WithParamInterface<NextCall> {};

// Whatever the writer does after the clear other than the adds it waits for applies the
// clear first: the reader then sees Velder without a title.
TEST_P(HeldClearNextCallTest, AppliesTheHeldClearUnlessItIsTheAddsTheClearWaitsFor) {
  const NextCall& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(ReadTamskAndClearVelder("Title"));
  ASSERT_EQ(Read(*reader_, kVelder, "Title"), kOld);

  EXPECT_EQ(c.call(*writer_), c.result);

  EXPECT_EQ(Read(*reader_, kVelder, "Title"), c.velderTitles);
  // Nothing else of Velder's changed, and nobody else's.
  EXPECT_EQ(Read(*reader_, kVelder, "Description"), Values{"Kept"});
  EXPECT_EQ(Read(*reader_, kRudmer, "Title"), Values{"Other"});
  // A clear still held after a refused call is not lost: the connection's end applies it.
  writer_.reset();
  EXPECT_EQ(Read(*reader_, kVelder, "Title"), c.velderTitles == kOld ? Values{} : c.velderTitles);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HeldClearNextCallTest,
    testing::Values(
        NextCall{"the_adds",
                 [](Store& writer) { return writer.Modify(kVelder, {AddTitle("Engineer")}); },
                 0,
                 {"Engineer"}},
        NextCall{"a_read",
                 [](Store& writer) {
                   std::vector<client::AttributeValues> read;
                   return writer.Read(kTamsk, {"Title"}, read);
                 },
                 0,
                 {}},
        NextCall{"an_object_lookup",
                 [](Store& writer) {
                   client::ObjectSummary summary;
                   return writer.ReadObjectInfo(kTamsk, summary);
                 },
                 0,
                 {}},
        NextCall{"a_stream_open",
                 [](Store& writer) {
                   directory::StreamHandle handle = -1;
                   const ResultCode code = writer.OpenStream(kTamsk, "Login Script",
                                                             directory::kStreamModeRead, handle);
                   if (code == 0) (void)writer.Descriptors().Close(handle);
                   return code;
                 },
                 0,
                 {}},
        NextCall{"the_sync_of_the_runs_end", [](Store& writer) { return writer.Sync(); }, 0, {}},
        NextCall{"adds_to_another_object",
                 [](Store& writer) { return writer.Modify(kRudmer, {AddTitle("Other")}); },
                 0,
                 {}},
        NextCall{"adds_of_another_attribute",
                 [](Store& writer) {
                   return writer.Modify(kVelder, {{kChangeAddValue, "Description",
                                                   client::kSyntaxCaseIgnoreString, "Kept"}});
                 },
                 0,
                 {}},
        // A list that clears the attribute again is no list of adds the clear waits for.
        NextCall{"a_clear_and_adds",
                 [](Store& writer) {
                   return writer.Modify(kVelder, {Clear("Title"), AddTitle("Lead")});
                 },
                 0,
                 {"Lead"}},
        // The adds refused: the transaction is rolled back with the clear still held.
        NextCall{"adds_refused",
                 [](Store& writer) {
                   return writer.Modify(kVelder,
                                        {AddTitle("Engineer"),
                                         {kChangeAddValue, "Title", client::kSyntaxStream, ""}});
                 },
                 client::kSyntaxMismatch,
                 {"Old"}},
        NextCall{"adds_to_a_missing_object",
                 [](Store& writer) { return writer.Modify(".CN=Nobody.O=O", {AddTitle("x")}); },
                 directory::kNoSuchObject,
                 {"Old"}}),
    [](const testing::TestParamInfo<NextCall>& info) { return std::string(info.param.label); });

// A clear held for adds that never come is applied when the connection ends.
TEST_F(HeldClearTest, TheEndOfTheConnectionAppliesAHeldClear) {
  ASSERT_NO_FATAL_FAILURE(ReadTamskAndClearVelder("Title"));
  EXPECT_EQ(Read(*reader_, kVelder, "Title"), kOld);
  writer_.reset();
  EXPECT_EQ(Read(*reader_, kVelder, "Title"), Values{});
}

struct AtOnce {
  const char* label;
  const char* readObject;
  const char* readAttribute;
  const char* clearedObject;
  const char* clearedAttribute;
  ResultCode result;
};

void PrintTo(const AtOnce& c, std::ostream* out) { *out << c.label; }

class ClearAtOnceTest : public HeldClearTest, public testing::WithParamInterface<AtOnce> {};

// Only a clear of an attribute whose values the last read returned is held: no adds are
// sure to follow any other, so it is applied at once. A clear of no object fails as ever.
TEST_P(ClearAtOnceTest, IsAppliedOrRefusedAtOnce) {
  const AtOnce& c = GetParam();
  (void)Read(*writer_, c.readObject, c.readAttribute);
  EXPECT_EQ(writer_->Modify(c.clearedObject, {Clear(c.clearedAttribute)}), c.result);
  if (c.result == 0) {
    EXPECT_EQ(Read(*reader_, c.clearedObject, c.clearedAttribute), Values{});
  }
  EXPECT_EQ(Read(*reader_, kVelder, "Description"), Values{"Kept"});
}

INSTANTIATE_TEST_SUITE_P(Clears, ClearAtOnceTest,
                         testing::Values(AtOnce{"after_a_read_that_found_nothing", ".CN=Pollex.O=O",
                                                "Title", kVelder, "Title", 0},
                                         AtOnce{"of_an_attribute_the_read_did_not_give", kTamsk,
                                                "Login Script", kVelder, "Title", 0},
                                         AtOnce{"of_no_object", kTamsk, "Title", ".CN=Nobody.O=O",
                                                "Title", directory::kNoSuchObject}),
                         [](const testing::TestParamInfo<AtOnce>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace dsvalcpy::store
