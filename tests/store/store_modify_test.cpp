// What the store does beyond the contract every tree keeps: its transactions as seen on
// disk, its stream files, and what it knows across connections.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client/syntax_ids.h"
#include "platform/posix/posix_file_system.h"
#include "store/store.h"
#include "store/store_admin.h"
#include "store/store_location.h"
#include "tests/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::store {
namespace {

using client::Change;
using client::Value;
using directory::kChangeAddValue;
using directory::kChangeRemoveAttribute;
using testing_store::Exists;
using testing_store::ModeOf;
using testing_store::Snapshot;
using testing_store::TempFolder;
using testing_store::WriteFile;

constexpr const char* kTamsk = ".CN=Tamsk.OU=OU.O=O";
constexpr const char* kVelder = ".CN=Velder.OU=OU.O=O";

Change Add(std::string attribute, std::uint32_t syntaxId, std::string value) {
  return {kChangeAddValue, std::move(attribute), syntaxId, std::move(value)};
}
Change Clear(std::string attribute) {
  return {kChangeRemoveAttribute, std::move(attribute), 0, {}};
}
Change Title(std::string value) {
  return Add("Title", client::kSyntaxCaseIgnoreString, std::move(value));
}
Change Script() { return Add("Login Script", client::kSyntaxStream, ""); }

ContentValue Text(std::string text) { return {ContentValue::Kind::kText, std::move(text), 0}; }
ContentValue Stream(std::string bytes) {
  return {ContentValue::Kind::kStream, std::move(bytes), 0};
}

class StoreModifyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Store::Create(files, path_, false), 0);
    ASSERT_EQ(Store::Open(files, path_, store_), 0);
    TreeContent content;
    content.objects = {
        {"O=O", "Organization", {}},
        {"OU=OU.O=O", "Organizational Unit", {}},
        {"CN=Tamsk.OU=OU.O=O",
         "User",
         {{"Title", {Text("Engineer"), Text("Lead")}}, {"Login Script", {Stream("One\r\n")}}}},
        {"CN=Velder.OU=OU.O=O", "User", {}}};
    std::string problem;
    ASSERT_EQ(store::StoreAdmin(*store_).Load(content, problem), 0) << problem;
  }

  std::vector<Value> Values(Store& store, const char* object, const char* attribute) {
    std::vector<client::AttributeValues> attributes;
    const directory::ResultCode code = store.Read(object, {attribute}, attributes);
    if (code == directory::kNoSuchAttribute) return {};
    EXPECT_EQ(code, 0);
    return attributes.size() == 1 ? attributes[0].values : std::vector<Value>{};
  }

  std::string StreamBytes(const char* object) {
    std::string bytes;
    EXPECT_EQ(store::StoreAdmin(*store_).GetStream(object, "Login Script", bytes), 0);
    return bytes;
  }

  std::map<std::string, std::string> StreamFiles() { return Snapshot(StreamFolderOf(path_)); }

  platform::posix::PosixFileSystem files;
  TempFolder folder_;
  const std::string path_ = folder_ / "tree.db";
  std::unique_ptr<Store> store_;
};

struct FailingModify {
  const char* name;
  const char* object;
  std::vector<Change> changes;
  directory::ResultCode code;
};

// Names the case in failure messages.
void PrintTo(const FailingModify& c, std::ostream* os) { *os << c.name; }

class StoreTransactionTest : public StoreModifyTest,
                             public testing::WithParamInterface<FailingModify> {};

// The first changes succeed on their own; the last one fails, and with it the whole modify:
// the values, the streams and their files are as they were, also after reopening.
TEST_P(StoreTransactionTest, AModifyWhoseLastChangeFailsLeavesEverythingAsItWas) {
  const FailingModify& c = GetParam();
  const auto filesBefore = StreamFiles();
  EXPECT_EQ(store_->Modify(c.object, c.changes), c.code);

  store_.reset();
  ASSERT_EQ(Store::Open(files, path_, store_), 0);
  EXPECT_EQ(Values(*store_, kTamsk, "Title"), (std::vector<Value>{"Engineer", "Lead"}));
  EXPECT_EQ(Values(*store_, kVelder, "Title"), std::vector<Value>{});
  EXPECT_EQ(Values(*store_, kVelder, "Login Script"), std::vector<Value>{});
  EXPECT_EQ(StreamBytes(kTamsk), "One\r\n");
  EXPECT_EQ(StreamFiles(), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StoreTransactionTest,
    testing::Values(FailingModify{"ClearThenWrongSyntax",
                                  kTamsk,
                                  {Clear("Title"), Add("Title", client::kSyntaxInteger, "abcd")},
                                  client::kSyntaxMismatch},
                    FailingModify{
                        "AddThenUnknownAttribute",
                        kTamsk,
                        {Title("Manager"), Add("Nickname", client::kSyntaxCaseIgnoreString, "x")},
                        client::kUnknownAttribute},
                    FailingModify{"ClearStreamThenBadValue",
                                  kTamsk,
                                  {Clear("Login Script"), Title(std::string("bad\0value", 9))},
                                  client::kInvalidValue},
                    FailingModify{"NewStreamThenBadKind",
                                  kVelder,
                                  {Script(), Title("Trainee"), {99, "Title", 0, {}}},
                                  client::kBadChangeKind}),
    [](const testing::TestParamInfo<FailingModify>& info) { return info.param.name; });

TEST_F(StoreModifyTest, ChangesLastBeyondTheConnection) {
  ASSERT_EQ(store_->Modify(kVelder, {Title("Trainee"), Title("Mentor")}), 0);
  ASSERT_EQ(store_->Modify(kTamsk, {Clear("Title")}), 0);
  store_.reset();
  ASSERT_EQ(Store::Open(files, path_, store_), 0);
  EXPECT_EQ(Values(*store_, kVelder, "Title"), (std::vector<Value>{"Trainee", "Mentor"}));
  EXPECT_EQ(Values(*store_, kTamsk, "Title"), std::vector<Value>{});
}

TEST_F(StoreModifyTest, AStreamHasAFileOfItsOwnThatTheClearRemoves) {
  const auto before = StreamFiles();
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(store_->Modify(kVelder, {Script()}), 0);
  auto after = StreamFiles();
  // The new stream's file, empty, and beside it the marker of a stream not yet written.
  ASSERT_EQ(after.size(), 3u);
  std::string added;
  for (const auto& [name, bytes] : after) {
    if (before.count(name) == 0 && name.find('.') == std::string::npos) added = name;
  }
  ASSERT_FALSE(added.empty());
  EXPECT_EQ(after[added], "");
  EXPECT_EQ(after.count(added + ".unwritten"), 1u);
  EXPECT_EQ(ModeOf(StreamFolderOf(path_) + "/" + added), 0600u);

  // A removed stream's file stays until the commit that removed it is on disk: the run's
  // sync of its commits removes it, after the log's sync.
  ASSERT_EQ(store_->Modify(kVelder, {Clear("Login Script")}), 0);
  EXPECT_EQ(StreamFiles(), after);
  ASSERT_EQ(store_->Sync(), 0);
  EXPECT_EQ(StreamFiles(), before);
  ASSERT_EQ(store_->Modify(kTamsk, {Clear("Login Script")}), 0);
  EXPECT_EQ(StreamFiles(), before);
  ASSERT_EQ(store_->Sync(), 0);
  EXPECT_TRUE(StreamFiles().empty());
}

TEST_F(StoreModifyTest, AddingTheStreamValueAgainKeepsTheStreamsBytes) {
  ASSERT_EQ(store_->Modify(kTamsk, {Script(), Script()}), 0);
  EXPECT_EQ(StreamBytes(kTamsk), "One\r\n");
}

TEST_F(StoreModifyTest, StreamHandlesAreFileDescriptorsOfTheirMode) {
  directory::StreamHandle reading = -1;
  ASSERT_EQ(store_->OpenStream(kTamsk, "login script", directory::kStreamModeRead, reading), 0);
  char bytes[16] = {};
  EXPECT_EQ(::read(static_cast<int>(reading), bytes, sizeof bytes), 5);
  EXPECT_EQ(std::string(bytes, 5), "One\r\n");
  EXPECT_EQ(::write(static_cast<int>(reading), "x", 1), -1);  // opened for reading only
  ::close(static_cast<int>(reading));

  // For writing the stream is not cut short: the command sizes it itself. What is written
  // goes through the store's descriptors, which make it the stream's content.
  directory::StreamHandle writing = -1;
  ASSERT_EQ(store_->OpenStream(kTamsk, "Login Script", directory::kStreamModeWrite, writing), 0);
  platform::FileDescriptors& fds = store_->Descriptors();
  const platform::Descriptor fd = fds.OpenOsfHandle(writing, 0);
  EXPECT_EQ(fds.Write(fd, "AB", 2), 2);
  EXPECT_EQ(fds.Close(fd), 0);
  EXPECT_EQ(StreamBytes(kTamsk), "ABe\r\n");
}

// Only what the store itself leaves behind goes: regular files named as stream files are.
// A note, a folder or a link that someone put in the folder stays, and so does what the
// link leads to.
TEST_F(StoreModifyTest, FilesThatNoStreamOwnsAreRemovedAtTheNextOpen) {
  TempFolder outside;
  WriteFile(outside / "victim", "keep me");
  const auto owned = StreamFiles();
  const std::string streams = StreamFolderOf(path_);
  for (const char* orphan : {"/999", "/1.new", "/notes.txt"}) {
    WriteFile(streams + orphan, "left behind");
  }
  ASSERT_EQ(::mkdir((streams + "/5").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((outside / "victim").c_str(), (streams + "/6").c_str()), 0);
  store_.reset();
  ASSERT_EQ(Store::Open(files, path_, store_), 0);
  auto expected = owned;
  expected["notes.txt"] = "left behind";
  expected["5"] = "<folder>";
  expected["6"] = "<link to " + (outside / "victim") + ">";
  EXPECT_EQ(StreamFiles(), expected);
  EXPECT_EQ(testing_store::ReadFile(outside / "victim"), "keep me");
  EXPECT_EQ(StreamBytes(kTamsk), "One\r\n");
}

// A stream file that someone replaced by a link (or a named pipe) is neither written nor
// read through: the file the link leads to keeps its bytes.
TEST_F(StoreModifyTest, AStreamFileReplacedByALinkIsNotFollowed) {
  TempFolder outside;
  const std::string victim = outside / "victim";
  const auto files = StreamFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string streamFile = StreamFolderOf(path_) + "/" + files.begin()->first;
  const std::vector<std::pair<const char*, std::function<void()>>> replacements = {
      {"a link", [&] { ASSERT_EQ(::symlink(victim.c_str(), streamFile.c_str()), 0); }},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(streamFile.c_str(), 0600), 0); }},
  };
  for (const auto& [what, replace] : replacements) {
    SCOPED_TRACE(what);
    WriteFile(victim, "root's own file");
    ASSERT_EQ(::unlink(streamFile.c_str()), 0);
    replace();
    for (const std::uint32_t mode : {directory::kStreamModeRead, directory::kStreamModeWrite}) {
      directory::StreamHandle handle = -1;
      EXPECT_EQ(store_->OpenStream(kTamsk, "Login Script", mode, handle), client::kStreamFailed)
          << "mode " << mode;
    }
    std::string bytes;
    EXPECT_EQ(store::StoreAdmin(*store_).GetStream(kTamsk, "Login Script", bytes),
              client::kStreamFailed);
    std::vector<client::AttributeValues> attributes;
    EXPECT_EQ(store_->Read(kTamsk, {"Login Script"}, attributes), client::kStreamFailed);
    EXPECT_EQ(testing_store::ReadFile(victim), "root's own file");
    ASSERT_EQ(::unlink(streamFile.c_str()), 0);
    WriteFile(streamFile, "One\r\n");
  }
}

// A link planted under the name the next stream's file will take is removed, not followed:
// the new stream gets a file of its own, and the file the link led to keeps its bytes.
TEST_F(StoreModifyTest, ALinkPlantedForTheNextStreamIsNotFollowed) {
  TempFolder outside;
  const std::string victim = outside / "victim";
  WriteFile(victim, "root's own file");
  // Tamsk's stream is 1; Velder's new one is 2.
  const std::string planted = StreamFolderOf(path_) + "/2";
  ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
  ASSERT_EQ(store_->Modify(kVelder, {Script()}), 0);
  directory::StreamHandle handle = -1;
  ASSERT_EQ(store_->OpenStream(kVelder, "Login Script", directory::kStreamModeWrite, handle), 0);
  platform::FileDescriptors& fds = store_->Descriptors();
  const platform::Descriptor fd = fds.OpenOsfHandle(handle, platform::kOpenReadWriteTruncate);
  ASSERT_EQ(fds.Write(fd, "Line 1:x", 8), 8);
  EXPECT_EQ(fds.Close(fd), 0);
  EXPECT_EQ(testing_store::ReadFile(victim), "root's own file");
  struct stat status {};
  ASSERT_EQ(::lstat(planted.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(StreamBytes(kVelder), "Line 1:x");
}

// Every committed stream has its file, so a missing one is damage: reported, and never made
// anew, which would pass an empty stream off as the one that was lost.
TEST_F(StoreModifyTest, AStreamWhoseFileIsGoneIsReportedAndNotMadeAnew) {
  const auto files = StreamFiles();
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(::unlink((StreamFolderOf(path_) + "/" + files.begin()->first).c_str()), 0);
  for (const std::uint32_t mode : {directory::kStreamModeRead, directory::kStreamModeWrite}) {
    directory::StreamHandle handle = -1;
    EXPECT_EQ(store_->OpenStream(kTamsk, "Login Script", mode, handle), client::kStreamFailed)
        << "mode " << mode;
  }
  std::string bytes;
  EXPECT_EQ(store::StoreAdmin(*store_).GetStream(kTamsk, "Login Script", bytes),
            client::kStreamFailed);
  EXPECT_TRUE(StreamFiles().empty());
}

// A connection remembers which values it has added, so that re-sent adds cost nothing; a
// change that another connection commits in between must not be hidden by that memory.
TEST_F(StoreModifyTest, AValueRemovedByAnotherConnectionIsAddedAgain) {
  std::unique_ptr<Store> other;
  ASSERT_EQ(Store::Open(files, path_, other), 0);
  ASSERT_EQ(store_->Modify(kVelder, {Title("Trainee")}), 0);
  ASSERT_EQ(other->Modify(kVelder, {Clear("Title")}), 0);
  ASSERT_EQ(store_->Modify(kVelder, {Title("Trainee")}), 0);
  EXPECT_EQ(Values(*other, kVelder, "Title"), std::vector<Value>{"Trainee"});
}

TEST_F(StoreModifyTest, AValueClearedAndAddedInOneConnectionIsThere) {
  ASSERT_EQ(store_->Modify(kVelder, {Title("Trainee")}), 0);
  ASSERT_EQ(store_->Modify(kVelder, {Clear("Title")}), 0);
  ASSERT_EQ(store_->Modify(kVelder, {Title("Trainee")}), 0);
  ASSERT_EQ(store_->Modify(kVelder, {Clear("Title"), Title("Trainee")}), 0);
  EXPECT_EQ(Values(*store_, kVelder, "Title"), std::vector<Value>{"Trainee"});
}

TEST_F(StoreModifyTest, AFailedModifyLeavesNothingRememberedAsAdded) {
  ASSERT_EQ(store_->Modify(kVelder, {Title("Trainee"), Title(std::string("\0", 1))}),
            client::kInvalidValue);
  ASSERT_EQ(store_->Modify(kVelder, {Title("Trainee")}), 0);
  EXPECT_EQ(Values(*store_, kVelder, "Title"), std::vector<Value>{"Trainee"});
}

// A load that fails takes the definitions it made with it, also for the connection that
// made them.
TEST_F(StoreModifyTest, AnAttributeDefinedByAFailedLoadIsNotKnown) {
  TreeContent failing;
  failing.schema = {{"Nickname", client::kSyntaxCaseIgnoreString}};
  failing.objects = {{"CN=Newcomer.OU=OU.O=O", "User", {{"Nickname", {Text("N")}}}},
                     {"CN=Tamsk.OU=OU.O=O", "User", {}}};
  std::string problem;
  ASSERT_EQ(store::StoreAdmin(*store_).Load(failing, problem),
            client::kInvalidValue);  // Tamsk is there
  EXPECT_EQ(store_->Modify(kVelder, {Add("Nickname", client::kSyntaxCaseIgnoreString, "V")}),
            client::kUnknownAttribute);
}

// The values this connection remembers as added must not survive a load that replaces the
// object: the replacement's own values are written, even those a modify added before.
TEST_F(StoreModifyTest, AReplacingLoadWritesValuesThisConnectionAddedBefore) {
  ASSERT_EQ(store_->Modify(kTamsk, {Title("Architect")}), 0);
  TreeContent replacement;
  replacement.objects = {{"CN=Tamsk.OU=OU.O=O", "User", {{"Title", {Text("Architect")}}}}};
  std::string problem;
  ASSERT_EQ(store::StoreAdmin(*store_).Load(replacement, problem, store::LoadMode::kReplace), 0)
      << problem;
  EXPECT_EQ(Values(*store_, kTamsk, "Title"), std::vector<Value>{"Architect"});
  EXPECT_EQ(Values(*store_, kTamsk, "Login Script"), std::vector<Value>{});
  EXPECT_EQ(StreamFiles(), (std::map<std::string, std::string>{}));
}

TEST_F(StoreModifyTest, PutStreamGivesAnObjectWithoutTheStreamItsValue) {
  ASSERT_EQ(
      store::StoreAdmin(*store_).PutStream(kVelder, "Login Script", std::string("A\0\x1a\n", 4)),
      0);
  EXPECT_EQ(Values(*store_, kVelder, "Login Script"), std::vector<Value>{""});
  EXPECT_EQ(StreamBytes(kVelder), std::string("A\0\x1a\n", 4));
  EXPECT_EQ(store::StoreAdmin(*store_).PutStream(kVelder, "Title", "x"), client::kSyntaxMismatch);
  EXPECT_EQ(store::StoreAdmin(*store_).PutStream(".CN=Nobody", "Login Script", "x"),
            directory::kNoSuchObject);
}

TEST_F(StoreModifyTest, NamesAreResolvedInTheDefaultContextOfTheStore) {
  TreeContent context;
  context.context = "OU=OU.O=O";
  std::string problem;
  ASSERT_EQ(store::StoreAdmin(*store_).Load(context, problem), 0) << problem;
  client::ObjectSummary summary;
  ASSERT_EQ(store_->ReadObjectInfo("Tamsk", summary), 0);
  EXPECT_EQ(summary.distinguishedName, "CN=Tamsk.OU=OU.O=O");
  // A reopened store keeps its context.
  store_.reset();
  ASSERT_EQ(Store::Open(files, path_, store_), 0);
  ASSERT_EQ(store_->ReadObjectInfo("cn=velder", summary), 0);
  EXPECT_EQ(summary.distinguishedName, "CN=Velder.OU=OU.O=O");
  EXPECT_EQ(store_->ReadObjectInfo(".Tamsk", summary), directory::kNoSuchObject);
}

}  // namespace
}  // namespace dsvalcpy::store
