// The tree-file loader over arbitrary text. A file that parses must format to text that
// parses back to the same content; a content the store takes must dump to a tree file that
// a second store takes and dumps the same way (the round trip dstree promises).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dstree/tree_file.h"
#include "platform/posix/posix_file_system.h"
#include "store/store.h"
#include "store/store_admin.h"

namespace {

using dsvalcpy::store::Store;
using dsvalcpy::store::TreeContent;

void Require(bool condition) {
  if (!condition) std::abort();
}

// A folder of its own for one input's stores, removed when the input is done.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dsvalcpy-fuzz.XXXXXX");
    Require(::mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Loads `content` into a new store at `path` and dumps it; false when the store refuses it.
bool LoadAndDump(const std::string& path, const TreeContent& content, TreeContent& dumped) {
  dsvalcpy::platform::posix::PosixFileSystem files;
  Require(Store::Create(files, path, false) == 0);
  std::unique_ptr<Store> opened;
  Require(Store::Open(files, path, opened) == 0);
  dsvalcpy::store::StoreAdmin admin(*opened);
  std::string problem;
  if (admin.Load(content, problem) != 0) {
    Require(!problem.empty());
    return false;
  }
  Require(admin.Dump(std::nullopt, dumped, problem) == 0);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Stream files named by the tree file: "missing" is not there, any other holds its name.
  const dsvalcpy::dstree::StreamFileReader reader = [](const std::string& path,
                                                       std::string& bytes) {
    if (path.find("missing") != std::string::npos) return false;
    bytes = path;
    return true;
  };

  TreeContent content;
  std::string problem;
  if (!dsvalcpy::dstree::ParseTreeFile(text, "base/", reader, content, problem)) {
    Require(!problem.empty());
    return 0;
  }
  std::string formatted;
  if (!dsvalcpy::dstree::FormatTreeFile(content, formatted, problem)) return 0;
  TreeContent reparsed;
  Require(dsvalcpy::dstree::ParseTreeFile(formatted, "", reader, reparsed, problem));
  Require(reparsed == content);

  const ScratchFolder folder;
  TreeContent first;
  if (!LoadAndDump(folder / "first.db", content, first)) return 0;
  TreeContent second;
  Require(LoadAndDump(folder / "second.db", first, second));
  Require(second == first);
  return 0;
}
