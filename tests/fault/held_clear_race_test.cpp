// Runs of the built dsvalcpy that write one destination while as many others copy it
// onward, all at once, for a bounded number of rounds. A writer's clear goes with its first
// add, so a reader sees the destination's old values or some of the new ones, never none:
// no reader reports success over a copy of nothing and clears its own destination.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/syntax_ids.h"
#include "platform/posix/posix_file_system.h"
#include "store/store.h"
#include "tests/fault/fault_support.h"
#include "tests/support/e2e_support.h"
#include "tests/support/process.h"

namespace dsvalcpy::testing_fault {
namespace {

using store::ContentValue;

constexpr int kRounds = 10;
constexpr int kWriters = 20;
constexpr int kReaders = 20;
const std::vector<std::string> kSource = {"New 1", "New 2", "New 3", "New 4", "New 5"};
const std::vector<std::string> kOld = {"Old 1", "Old 2"};

std::string Reader(int i) { return ".CN=Reader" + std::to_string(i) + ".O=O"; }

std::string TreeFile() {
  auto list = [](const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& value : values) text += (text.empty() ? "\"" : ", \"") + value + "\"";
    return text;
  };
  std::string objects =
      R"({"name": "O=O", "class": "Organization"}, )"
      R"({"name": "CN=Src.O=O", "class": "User", "attributes": {"Title": [)" +
      list(kSource) + R"(]}}, {"name": "CN=Dst.O=O", "class": "User", "attributes": {"Title": [)" +
      list(kOld) + "]}}";
  for (int i = 0; i < kReaders; ++i) {
    objects += R"(, {"name": "CN=Reader)" + std::to_string(i) + R"(.O=O", "class": "User"})";
  }
  return R"({"objects": [)" + objects + "]}";
}

std::vector<std::string> Texts(const std::vector<ContentValue>& values) {
  std::vector<std::string> texts;
  for (const ContentValue& value : values) texts.push_back(value.bytes);
  return texts;
}

// The destination's values a reader may have copied: the old ones, or a prefix of the
// source's that is not empty (the clear came with the first add).
bool OldOrSomeOfTheNew(const std::vector<std::string>& copied) {
  if (copied == kOld) return true;
  return !copied.empty() && copied.size() <= kSource.size() &&
         std::equal(copied.begin(), copied.end(), kSource.begin());
}

TEST(HeldClearRace, ReadersOfADestinationBeingWrittenNeverCopyNothing) {
  testing_e2e::TestStore store;
  store.Make({TreeFile()});
  const std::map<std::string, std::string> environment{{"DSVALCPY_TREE", store.path()}};
  std::map<std::string, int> copies;  // what the readers copied, for the summary
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      // The destination back to its old values, in one modify.
      platform::posix::PosixFileSystem files;
      std::unique_ptr<store::Store> opened;
      ASSERT_EQ(store::Store::Open(files, store.path(), opened), 0);
      std::vector<client::Change> restore{{directory::kChangeRemoveAttribute, "Title", 0, {}}};
      for (const std::string& value : kOld) {
        restore.push_back(
            {directory::kChangeAddValue, "Title", client::kSyntaxCaseIgnoreString, value});
      }
      ASSERT_EQ(opened->Modify(".Dst.O", restore), 0);
    }
    std::vector<std::unique_ptr<testing_e2e::Process>> writers;
    std::vector<std::unique_ptr<testing_e2e::Process>> readers;
    for (int i = 0; i < std::max(kWriters, kReaders); ++i) {
      if (i < kWriters) {
        writers.push_back(std::make_unique<testing_e2e::Process>(
            DSVALCPY_BINARY, std::vector<std::string>{".Src.O", ".Dst.O", "Title"}, environment));
      }
      if (i < kReaders) {
        readers.push_back(std::make_unique<testing_e2e::Process>(
            DSVALCPY_BINARY, std::vector<std::string>{".Dst.O", Reader(i), "Title"}, environment));
      }
    }
    for (auto& writer : writers) {
      const testing_e2e::ProcessResult end = writer->Finish();
      EXPECT_EQ(end.out, "Success! Synchronized: .Src.O \"Title\" -> .Dst.O\n");
      EXPECT_EQ(end.status, 0);
    }
    for (int i = 0; i < kReaders; ++i) {
      const testing_e2e::ProcessResult end = readers[i]->Finish();
      EXPECT_EQ(end.out, "Success! Synchronized: .Dst.O \"Title\" -> " + Reader(i) + "\n");
      EXPECT_EQ(end.status, 0);
    }
    const store::TreeContent content = store.Content();
    EXPECT_EQ(Texts(ValuesOf(content, "CN=Dst.O=O", "Title")), kSource);
    for (int i = 0; i < kReaders; ++i) {
      const std::vector<std::string> copied =
          Texts(ValuesOf(content, "CN=Reader" + std::to_string(i) + ".O=O", "Title"));
      EXPECT_TRUE(OldOrSomeOfTheNew(copied))
          << "reader " << i << " copied " << copied.size() << " values";
      ++copies[copied == kOld   ? "old"
               : copied.empty() ? "none"
                                : std::to_string(copied.size()) + " new"];
    }
  }
  std::cout << "readers copied:";
  for (const auto& [what, count] : copies) std::cout << " " << what << " " << count;
  std::cout << "\n";
}

}  // namespace
}  // namespace dsvalcpy::testing_fault
