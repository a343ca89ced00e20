/*
 * Reads a whole input into memory under a byte limit. The overload that takes a path opens it,
 * following links, and hands the open file to the other, which looks at the file's facts first,
 * then reads.
 */
#include "dstree/input_file.h"

namespace dsvalcpy::dstree {

bool ReadWholeInput(platform::FileSystem& files, const std::string& path, std::size_t limitBytes,
                    std::string& bytes, std::string& problem) {
  bytes.clear();
  platform::File file;
  const platform::Result opened = files.OpenForReading(path, platform::Links::kFollow, file);
  if (!opened.ok()) {
    problem = opened.problem;
    return false;
  }
  return ReadWholeInput(files, file, limitBytes, bytes, problem);
}

bool ReadWholeInput(platform::FileSystem& files, const platform::File& file, std::size_t limitBytes,
                    std::string& bytes, std::string& problem) {
  bytes.clear();
  const std::string tooLong =
      "longer than the " + std::to_string(limitBytes) + " bytes a stream may hold";
  platform::FileFacts facts;
  const platform::Result looked = files.FactsOfOpen(file, facts);
  if (!looked.ok()) {
    problem = looked.problem;
    return false;
  }
  if (facts.kind == platform::EntryKind::kFolder) {
    problem = "is a folder, not a file";
    return false;
  }
  // A regular file's size tells before a byte is read; a pipe or a device is counted as
  // it comes.
  if (facts.kind == platform::EntryKind::kFile && facts.size > limitBytes) {
    problem = tooLong;
    return false;
  }
  // The limit goes along here too: a pipe has no size to check beforehand, and a regular file may
  // grow after its facts were taken.
  const platform::Result read = files.ReadAll(file, limitBytes, bytes);
  if (read.ok()) return true;
  // Drops whatever a failed read left, so that a false return always comes with empty `bytes`.
  bytes.clear();
  problem = read == platform::Status::kTooLong ? tooLong : read.problem;
  return false;
}

}  // namespace dsvalcpy::dstree
