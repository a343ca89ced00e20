/*
 * Turns result codes and store problems into sentences for the person at the terminal.
 * DescribeStoreFailure asks Words first, which speaks only when the problem singles out a file or
 * folder, and falls back on Describe, which knows just the code. Advice that includes a command is
 * built by Untrusted, with the path passed through ShellWord so that the command can be pasted as
 * it stands. Nothing here keeps state or prints; callers add their own prefix and line end.
 */
#include "dstree/store_messages.h"

#include "client/client_result_codes.h"
#include "store/store_result_codes.h"

namespace dsvalcpy::dstree {
namespace {

using directory::ResultCode;
using Kind = store::StoreProblem::Kind;

// Compares plain ASCII ranges, so the locale has no say and each byte of a non-ASCII UTF-8
// character counts as not plain. A blank, "$" and "~" are not in the list either, so a word with
// one of them gets quoted.
bool IsPlainShellCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("/._-+:@%,=").find(c) != std::string_view::npos;
}

std::string WithSystemWords(const std::string& words, const std::string& system) {
  return system.empty() ? words : words + " (" + system + ")";
}

std::string Untrusted(const store::StoreProblem& problem) {
  // `shown` goes into commands, the bare path into prose: for "/tmp/my store" the sentence names
  // /tmp/my store and the command ends in '/tmp/my store'.
  const std::string shown = ShellWord(problem.path);
  const std::string what =
      problem.isStreamFolder ? "its stream folder " + problem.path : problem.path;
  switch (problem.trust) {
    case platform::Trust::kLink:
      return problem.isStreamFolder
                 ? what +
                       " is a symbolic link, which could be made to lead anywhere; put the "
                       "folder it leads to in its place"
                 : what +
                       " is a symbolic link, which could be made to lead anywhere; name the "
                       "file it leads to instead (readlink -f " +
                       shown + " shows it)";
    case platform::Trust::kNotOwn:
      // `$(id -un)` stays outside the quotes so that the user's own shell expands it before sudo
      // starts; it gives the user's name, not root's. A stream folder needs -R to take its files
      // along.
      return what + " is another user's; make it yours with: sudo chown " +
             (problem.isStreamFolder ? "-R " : "") + "$(id -un) " + shown;
    case platform::Trust::kOthersMayWrite:
      return what + " may be written by its group or others; take that away with: chmod go-w " +
             shown;
    // Not a fault to explain, so it shares the general sentence after the switch. With no default
    // label, a compiler's switch warnings can point out an enumerator added later.
    case platform::Trust::kTrusted:
      break;
  }
  return what + " cannot be trusted";
}

std::string Words(const store::StoreProblem& problem) {
  switch (problem.kind) {
    case Kind::kUntrusted:
      return "unsafe store: " + Untrusted(problem);
    case Kind::kNotFolder:
      return "unsafe store: its stream folder " + problem.path + " is not a folder; move it away";
    case Kind::kFileNotWritable:
      return WithSystemWords("the store cannot be written: you may not write " + problem.path,
                             problem.system);
    case Kind::kFolderNotWritable:
      // The system's words are put in before the clause about -wal and -shm, so the parentheses
      // stand right after the path they concern.
      return WithSystemWords("the store cannot be written: you may not make files in its folder " +
                                 problem.path,
                             problem.system) +
             ", where every writer makes the store's -wal and -shm files; give yourself that "
             "right, or keep the store in a folder of your own";
    case Kind::kCannotMake:
      return WithSystemWords("cannot make " + problem.path, problem.system);
    case Kind::kLogUnreadable:
      return "the store cannot be read here: its write-ahead log " + problem.path +
             " holds commits, and its -shm file is missing and cannot be made";
    case Kind::kNone:
      break;
  }
  // Empty means that the problem names nothing particular; DescribeStoreFailure tests for just
  // that.
  return {};
}

}  // namespace

// Codes of the directory, the client and the store share one switch, so their values must differ:
// two equal ones would not compile.
std::string Describe(ResultCode code) {
  switch (code) {
    case directory::kNoSuchObject:
      return "no such object";
    case directory::kNoSuchValue:
      return "the object holds no value of this stream attribute";
    case client::kMalformedName:
      return "not a well-formed name";
    case client::kAmbiguousName:
      return "the name matches more than one object; give it with types, such as CN=Name.O=Org";
    case client::kNameTooLong:
      return "the name is too long";
    case client::kSyntaxMismatch:
      return "not a stream attribute";
    case client::kUnknownAttribute:
      return "no such attribute in the schema";
    case client::kStreamFailed:
      return "the stream file cannot be used";
    case store::kStoreNoLocation:
      return "no store is named: give --tree PATH, or set DSVALCPY_TREE or HOME";
    case store::kStoreMissing:
      return "there is no store here (make one with: dstree init)";
    case store::kStoreUnreadable:
      return "the store file cannot be read";
    case store::kStoreForeign:
      return "this file is not a dsvalcpy store";
    case store::kStoreVersion:
      return "the store has a format version this dstree does not know";
    case store::kStoreCorrupt:
      return "the store is damaged";
    case store::kStoreReadOnly:
      return "the store cannot be written";
    case store::kStoreBusy:
      return "another process held the store too long";
    case store::kStoreFailure:
      return "the store's database failed";
    case store::kStoreExists:
      return "a store, or its stream folder, is there already";
    case store::kStoreUnsafe:
      return "the store file or its stream folder is a link, not yours, or writable by others";
    case store::kStreamUnwritten:
      return "the stream is not written yet (a run is writing it, or one was stopped before it "
             "wrote it)";
    default:
      // Says little by itself; DescribeStoreFailure and ResolveName put the number beside it.
      return "failed";
  }
}

// The result must end with the code's closing parenthesis: StartUpFailureWords removes that last
// character to continue inside it.
std::string DescribeStoreFailure(ResultCode code, const store::StoreProblem& problem) {
  std::string words = Words(problem);
  if (words.empty()) words = Describe(code);
  return words + " (" + std::to_string(code) + ")";
}

std::string ShellWord(std::string_view text) {
  // An empty text is not plain: unquoted it would vanish from the command line, so it comes out as
  // ''.
  bool plain = !text.empty();
  for (const char c : text) plain = plain && IsPlainShellCharacter(c);
  if (plain) return std::string(text);
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so this closes them, adds an escaped quote
      // and opens them again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace dsvalcpy::dstree
