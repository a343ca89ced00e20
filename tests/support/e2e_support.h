#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "store/store.h"
#include "store/store_admin.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::testing_e2e {

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A Windows console program's lines end in CR LF. Its output is the same as the Linux
// build's when every LF in it follows a CR: then it comes back with those CRs taken out;
// otherwise as it was, so that a comparison shows every byte.
inline std::string WithoutConsoleLineEnds(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return text;
    plain += text[i];
  }
  return plain;
}

// Runs dsvalcpy: the built one, or, when DSVALCPY_E2E_WINDOWS_COMMAND names the Windows
// build's dsvalcpy.exe, that one under wine (DSVALCPY_E2E_WINE, else wine on the PATH), with
// the wine settings of the run passed on (scripts/test's Windows stage). The Windows
// program reads the store's POSIX path as a path from the root of its current drive, which
// wine maps to the root of the file system.
inline ProcessResult RunDsvalcpy(const std::vector<std::string>& arguments,
                                 std::map<std::string, std::string> environment) {
  const char* windows = std::getenv("DSVALCPY_E2E_WINDOWS_COMMAND");
  if (windows == nullptr || *windows == '\0') {
    return RunProgram(DSVALCPY_BINARY, arguments, environment);
  }
  for (const char* name : {"WINEPREFIX", "WINEDEBUG", "WINESERVER", "HOME", "PATH"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && environment.count(name) == 0) environment[name] = value;
  }
  const char* wine = std::getenv("DSVALCPY_E2E_WINE");
  std::vector<std::string> words{windows};
  words.insert(words.end(), arguments.begin(), arguments.end());
  ProcessResult result =
      RunProgram(wine != nullptr && *wine != '\0' ? wine : "wine", words, environment);
  result.out = WithoutConsoleLineEnds(result.out);
  result.err = WithoutConsoleLineEnds(result.err);
  return result;
}

// A store in a folder of its own, made and loaded with the built dstree.
class TestStore {
 public:
  TestStore() = default;

  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_.path(); }

  // Runs the built dstree on this store.
  ProcessResult Dstree(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all{"--tree", path_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram(DSTREE_BINARY, all, {});
  }

  // init, then a load of each tree file given as text.
  void Make(const std::vector<std::string>& treeFiles) const {
    const ProcessResult made = Dstree({"init"});
    ASSERT_EQ(made.status, 0) << made.err;
    for (std::size_t i = 0; i < treeFiles.size(); ++i) {
      const std::string file = folder_ / ("tree" + std::to_string(i) + ".json");
      WriteFile(file, treeFiles[i]);
      const ProcessResult loaded = Dstree({"load", file});
      ASSERT_EQ(loaded.status, 0) << loaded.err;
    }
  }

  // Runs the built dsvalcpy on this store.
  ProcessResult Dsvalcpy(const std::vector<std::string>& arguments) const {
    return RunDsvalcpy(arguments, {{"DSVALCPY_TREE", path_}});
  }

  // Everything the store holds, stream contents included.
  store::TreeContent Content() const {
    platform::posix::PosixFileSystem files;
    std::unique_ptr<store::Store> store;
    store::TreeContent content;
    EXPECT_EQ(store::Store::Open(files, path_, store), 0);
    if (!store) return content;
    std::string problem;
    EXPECT_EQ(store::StoreAdmin(*store).Dump(std::nullopt, content, problem), 0) << problem;
    return content;
  }

 private:
  testing_store::TempFolder folder_;
  std::string path_ = folder_ / "tree.db";
};

inline store::ContentObject* FindObject(store::TreeContent& content, const std::string& name) {
  for (store::ContentObject& object : content.objects) {
    if (object.name == name) return &object;
  }
  ADD_FAILURE() << "no object " << name;
  return nullptr;
}

// `content` as it is after `destination`'s values of `attribute` have been made equal to
// `source`'s: the attribute was cleared and then, if the source holds it, refilled (which
// puts it after the destination's other attributes).
inline void Synchronize(store::TreeContent& content, const std::string& source,
                        const std::string& destination, const std::string& attribute) {
  std::optional<store::ContentAttribute> copied;
  if (store::ContentObject* from = FindObject(content, source)) {
    for (const store::ContentAttribute& held : from->attributes) {
      if (held.name == attribute) copied = held;
    }
  }
  store::ContentObject* to = FindObject(content, destination);
  if (to == nullptr) return;
  std::erase_if(to->attributes,
                [&](const store::ContentAttribute& held) { return held.name == attribute; });
  if (copied) to->attributes.push_back(*copied);
}

}  // namespace dsvalcpy::testing_e2e
