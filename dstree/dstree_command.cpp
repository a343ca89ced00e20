/*
 * Runs one dstree command from its arguments to its exit status. CLI11 fills a Request, RunDstree
 * settles the store's path, opens the store and passes both to the function of the chosen command;
 * init alone runs without an open store. Input is read whole and checked before the store is
 * changed, and results are fetched whole before they are written. Failures go through Fail, which
 * writes to the error stream and gives the status 1.
 */
#include "dstree/dstree_command.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "dstree/input_file.h"
#include "dstree/tree_file.h"
#include "store/quoted.h"
#include "store/store.h"
#include "store/store_admin.h"
#include "store/syntax_names.h"

namespace dsvalcpy::dstree {
namespace {

using directory::ResultCode;

// What each code means to someone running dstree.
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
    // A code without words of its own is still told apart by the number that Fail adds after the
    // text.
    default:
      return "failed";
  }
}

// Every message is one line that begins "dstree: ", then what it is about, if anything.
int Fail(std::ostream& err, const std::string& subject, const std::string& what) {
  err << "dstree: ";
  if (!subject.empty()) err << subject << ": ";
  err << what << "\n";
  return 1;
}

// Gives a code both in words and as a number: kNoSuchObject for the subject "X" prints "dstree: X:
// no such object (-601)".
int Fail(std::ostream& err, const std::string& subject, ResultCode code) {
  return Fail(err, subject, Describe(code) + " (" + std::to_string(code) + ")");
}

// Reads FILE, or standard input for "-"; the message for a failure in `problem`. Nothing
// dstree reads may be longer than a stream: a longer input is refused, not read on without
// end (standard input, or a device such as /dev/zero).
bool ReadInput(platform::FileSystem& files, const std::string& path, std::istream& in,
               std::string& bytes, std::string& problem) {
  if (path != "-") return ReadWholeInput(files, path, kStreamLimitBytes, bytes, problem);
  bytes.clear();
  char chunk[65536];
  // The limit is tested between chunks, so `bytes` can pass it by up to one chunk. An input of
  // exactly the limit gets one more read, which tells it from a longer one.
  while (in && bytes.size() <= kStreamLimitBytes) {
    in.read(chunk, sizeof chunk);
    // The last read usually comes up short and sets the stream's fail state, yet the bytes it did
    // get belong to the input; gcount says how many there are.
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  // Only bad() means a real read error here, since reaching the end also sets the fail state.
  if (in.bad()) {
    problem = "standard input cannot be read";
    return false;
  }
  if (bytes.size() > kStreamLimitBytes) {
    bytes.clear();
    problem = "longer than the " + std::to_string(kStreamLimitBytes) + " bytes a stream may hold";
    return false;
  }
  return true;
}

// Writes `bytes` to the file at `path`, or to `out` for "-". On failure it returns false with the
// reason in `problem`; on success `problem` is left as it was.
bool WriteOutput(const std::string& path, std::ostream& out, const std::string& bytes,
                 std::string& problem) {
  if (path == "-") {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered output may fail only when it is flushed, so the stream's state is tested after
    // that.
    out.flush();
    if (!out) problem = "standard output cannot be written";
    return static_cast<bool>(out);
  }
  // Cleared so that an error left by some earlier call is not reported as the reason for this one.
  errno = 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out what is still buffered, and a failure there marks the stream. Leaving it to
  // the destructor would lose that failure.
  if (file) file.close();
  // The stream may fail without errno being set, hence the general wording as a second choice.
  if (!file) problem = errno != 0 ? std::strerror(errno) : "cannot be written";
  return static_cast<bool>(file);
}

// The part of `path` before its last slash: "a/b.json" gives "a", "/b.json" gives "/" so that the
// root is not lost, and "b.json" gives an empty string, which is also what Load passes for
// standard input.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What the command line asked for. CLI11 writes into most of these fields by reference, so the
// object must live until parsing is done. `name` is set afterwards, and stays empty for a dump of
// the whole store.
struct Request {
  std::string treePath;
  std::string file;
  bool replace = false;
  std::optional<std::string> name;
  std::string attribute;
};

// A path from --tree comes with isDefault false; otherwise the flag is what ResolveStoreLocation
// made it, and Create receives it along with the path.
int Init(platform::FileSystem& files, const store::StoreLocation& location, std::ostream& err) {
  const ResultCode code = store::Store::Create(files, location.path, location.isDefault);
  if (code != directory::kSuccess) return Fail(err, location.path, code);
  return 0;
}

// Reads and parses the whole tree file into `content` before the store is asked to take it, so a
// file that cannot be read or parsed never reaches the store.
int Load(platform::FileSystem& files, store::Store& store, const Request& request, std::istream& in,
         std::ostream& err) {
  std::string text;
  std::string problem;
  if (!ReadInput(files, request.file, in, text, problem)) return Fail(err, request.file, problem);
  store::TreeContent content;
  // Stream files named by the tree file are held to the same size limit as the tree file itself.
  // The reader passes on only success or failure; the message shown is the one ParseTreeFile
  // leaves in `problem`.
  const StreamFileReader readStreamFile = [&files](const std::string& path, std::string& bytes) {
    std::string ignored;
    return ReadWholeInput(files, path, kStreamLimitBytes, bytes, ignored);
  };
  // The tree file's own folder goes along with the text; for standard input there is none, so an
  // empty one is given.
  if (!ParseTreeFile(text, request.file == "-" ? "" : FolderOf(request.file), readStreamFile,
                     content, problem)) {
    return Fail(err, request.file, problem + "; nothing was loaded");
  }
  const store::LoadMode mode = request.replace ? store::LoadMode::kReplace : store::LoadMode::kAdd;
  // The message comes from `problem`, not from the code, which is only compared with success.
  if (store::StoreAdmin(store).Load(content, problem, mode) != directory::kSuccess) {
    return Fail(err, request.file, problem + "; nothing was loaded");
  }
  return 0;
}

// One line for each attribute: its name, a tab, its syntax, a tab, and "built-in" or
// "added" (defined by a tree file's schema). Names may hold blanks but no tab.
int Schema(store::Store& store, std::ostream& out, std::ostream& err) {
  std::vector<store::SchemaAttribute> attributes;
  const ResultCode code = store::StoreAdmin(store).Schema(attributes);
  if (code != directory::kSuccess) return Fail(err, store.path(), code);
  for (const store::SchemaAttribute& attribute : attributes) {
    // A syntax id without a name is shown as "unknown", which keeps three fields on the line for
    // scripts that split it at the tabs.
    const std::string_view syntax = store::SyntaxName(attribute.syntaxId);
    out << attribute.name << '\t' << (syntax.empty() ? "unknown" : syntax) << '\t'
        << (attribute.builtin ? "built-in" : "added") << '\n';
  }
  out.flush();
  return out ? 0 : Fail(err, "standard output", "cannot be written");
}

// Prints the object in request.name, or the whole store when that is empty.
int Dump(store::Store& store, const Request& request, std::ostream& out, std::ostream& err) {
  store::TreeContent content;
  std::string problem;
  const ResultCode code = store::StoreAdmin(store).Dump(request.name, content, problem);
  if (code != directory::kSuccess) {
    const std::string subject = request.name ? *request.name : store.path();
    // A message from the store is preferred to the general words for the code, which serve when it
    // left none.
    return problem.empty() ? Fail(err, subject, code) : Fail(err, subject, problem);
  }
  std::string text;
  // The text is complete before any of it is printed, so a content that cannot be formatted leaves
  // standard output empty.
  if (!FormatTreeFile(content, text, problem)) return Fail(err, store.path(), problem);
  out << text;
  out.flush();
  return out ? 0 : Fail(err, "standard output", "cannot be written");
}

// Copies a stream out of the store. It relies on RunDstree having set request.name, which it does
// whenever get or put was parsed.
int StreamGet(store::Store& store, const Request& request, std::ostream& out, std::ostream& err) {
  std::string bytes;
  const ResultCode code =
      store::StoreAdmin(store).GetStream(*request.name, request.attribute, bytes);
  if (code != directory::kSuccess) {
    return Fail(err, *request.name + " \"" + request.attribute + "\"", code);
  }
  std::string problem;
  // FILE is opened only after the store has given the bytes, so a wrong object or attribute name
  // does not empty an existing file.
  if (!WriteOutput(request.file, out, bytes, problem)) return Fail(err, request.file, problem);
  return 0;
}

// Replaces a stream with the bytes of FILE. The input is read to its end first, so one that fails
// or is too long leaves the stored stream as it was. Like StreamGet, it needs request.name to be
// set.
int StreamPut(platform::FileSystem& files, store::Store& store, const Request& request,
              std::istream& in, std::ostream& err) {
  std::string bytes;
  std::string problem;
  if (!ReadInput(files, request.file, in, bytes, problem)) return Fail(err, request.file, problem);
  const ResultCode code =
      store::StoreAdmin(store).PutStream(*request.name, request.attribute, bytes);
  if (code != directory::kSuccess) {
    return Fail(err, *request.name + " \"" + request.attribute + "\"", code);
  }
  return 0;
}

// Wording for messages only. CommandProblem checks against the subcommands registered in
// RunDstree, so a command added there must be added here by hand.
constexpr const char* kCommandList = "init, load, dump, schema and stream";

// The words of the command line that are neither options nor --tree's value: the command
// and what follows it.
std::vector<std::string> Words(int argumentCount, const char* const* argumentVector) {
  // "--tree t.db stream get" gives "stream" and "get". The form --tree=PATH is one argument and
  // drops out by its dash, as does a lone "-". An empty argument is kept, so it is reported as an
  // unknown command.
  std::vector<std::string> words;
  for (int i = 1; i < argumentCount; ++i) {
    const std::string_view argument = argumentVector[i];
    if (argument == "--tree") {
      ++i;
    } else if (argument.empty() || argument.front() != '-') {
      words.emplace_back(argument);
    }
  }
  return words;
}

// The message for a missing (null) or unknown `word` among `parent`'s commands (`listed`
// in words), or nothing when `word` is one of them.
std::optional<std::string> CommandProblem(const CLI::App& parent, const std::string* word,
                                          const std::string& listed) {
  if (word == nullptr) return "no command given; the commands are " + listed;
  // The empty filter makes CLI11 return every registered subcommand; a call without an argument
  // would return only those already parsed.
  for (const CLI::App* command : parent.get_subcommands({})) {
    if (command->get_name() == *word) return std::nullopt;
  }
  return "unknown command " + store::Quoted(*word) + "; the commands are " + listed;
}

// A command line CLI11 refused, as dstree says it.
int RefuseCommandLine(const CLI::App& app, const CLI::ParseError& error, int argumentCount,
                      const char* const* argumentVector, std::ostream& err) {
  // Looks for the most basic mistake first: an unknown option before any command, then a missing
  // or unknown command, then the same for stream's own commands. CLI11's wording is used when none
  // of these fits.
  const std::string hint = " (see dstree --help)";
  const std::vector<std::string> words = Words(argumentCount, argumentVector);
  if (words.empty()) {
    // Before any command, --tree is the only option that is not done by itself.
    for (int i = 1; i < argumentCount; ++i) {
      const std::string_view argument = argumentVector[i];
      if (argument == "--tree") {
        // Steps over the path, so that it is not examined as an option itself.
        ++i;
      } else if (argument.rfind("--tree=", 0) != 0) {
        return Fail(err, "", "unknown option " + store::Quoted(argument) + hint);
      }
    }
    // A RequiredError here means that no command was given, and it goes on to the message listing
    // the commands. Others, such as --tree without its value, keep CLI11's text.
    if (error.get_name() != "RequiredError") return Fail(err, "", error.what() + hint);
  }
  const std::optional<std::string> problem =
      CommandProblem(app, words.empty() ? nullptr : &words[0], kCommandList);
  // A null word always yields a problem, so past this line `words` has at least one entry and
  // words[0] can be read.
  if (problem) return Fail(err, "", *problem + hint);
  const CLI::App* stream = app.get_subcommand("stream");
  if (words[0] == stream->get_name()) {
    const std::optional<std::string> streamProblem =
        CommandProblem(*stream, words.size() < 2 ? nullptr : &words[1], "get and put");
    if (streamProblem) return Fail(err, "stream", *streamProblem + hint);
  }
  return Fail(err, "", error.what() + hint);
}

}  // namespace

// Parses the command line, finds and opens the store, and runs one command on it. The streams,
// environment and file system are passed in, so a caller can supply its own. Returns 0 on success
// and for --help or --version, otherwise 1.
int RunDstree(int argumentCount, const char* const* argumentVector,
              const store::StoreEnvironment& environment, platform::FileSystem& files,
              std::istream& in, std::ostream& out, std::ostream& err) {
  CLI::App app{"dstree: makes, loads, dumps and edits the store that dsvalcpy works on.", "dstree"};
  // Lets --tree also stand after the command, as in "dstree dump --tree t.db". Subcommands take
  // this setting over when they are created, so it must come before them.
  app.fallthrough();
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("dstree ") + DSVALCPY_VERSION,
                       "Print dstree's version and exit");
  Request request;
  // CLI11 fills this plain string, and it is copied to request.name only after parsing, when a
  // name was really given.
  std::string name;
  CLI::Option* treeOption =
      app.add_option("--tree", request.treePath,
                     "The store file (default: $DSVALCPY_TREE, else "
                     "$XDG_DATA_HOME/dsvalcpy/tree.db, else ~/.local/share/dsvalcpy/tree.db)")
          ->type_name("PATH");

  CLI::App* init = app.add_subcommand("init", "Make an empty store");
  CLI::App* load = app.add_subcommand("load", "Load a tree file into the store: all or nothing");
  load->add_option("FILE", request.file, "The tree file (JSON), - for standard input")->required();
  load->add_flag("--replace", request.replace,
                 "Replace the objects the store holds already (their classes, values and "
                 "streams) instead of refusing the file");
  CLI::App* schema =
      app.add_subcommand("schema", "List the attributes the store knows: name, syntax, origin");
  CLI::App* dump = app.add_subcommand("dump", "Print the store, or one object, as a tree file");
  CLI::Option* dumpName = dump->add_option("NAME", name, "The object to print");
  CLI::App* stream = app.add_subcommand("stream", "Copy one stream out of or into the store");
  stream->require_subcommand(1);
  CLI::App* get = stream->add_subcommand("get", "Write an object's stream to FILE");
  CLI::App* put = stream->add_subcommand("put", "Make an object's stream the bytes of FILE");
  // Both commands can write to the same variables because stream accepts exactly one of them per
  // run.
  for (CLI::App* command : {get, put}) {
    command->add_option("NAME", name, "The object")->required();
    command->add_option("ATTRIBUTE", request.attribute, "The stream attribute")->required();
    command->add_option("FILE", request.file, "The file, - for standard input or output")
        ->required();
  }

  try {
    app.parse(argumentCount, argumentVector);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports --help and --version as exceptions too, with exit code 0; app.exit prints
    // their text.
    if (error.get_exit_code() == 0) return app.exit(error, out, err);  // --help, --version
    return RefuseCommandLine(app, error, argumentCount, argumentVector, err);
  }
  // For dump the count decides, not the text: an empty NAME still asks for one object and must not
  // turn into a dump of the whole store.
  if (dumpName->count() > 0 || get->parsed() || put->parsed()) request.name = name;

  store::StoreLocation location;
  // An empty path names no file; taking it for "not given" would work on another store.
  if (treeOption->count() > 0 && request.treePath.empty()) {
    return Fail(err, "--tree", "an empty path names no store");
  }
  if (!request.treePath.empty()) {
    location = {request.treePath, false};
  } else {
    const ResultCode code = store::ResolveStoreLocation(environment, location);
    if (code != directory::kSuccess) return Fail(err, "", code);
  }
  // This has to come before the opening, since the store that init makes is not there yet.
  if (init->parsed()) return Init(files, location, err);

  // Owned here for the rest of the run; the command functions only borrow it by reference.
  std::unique_ptr<store::Store> store;
  const ResultCode code = store::Store::Open(files, location.path, store);
  if (code != directory::kSuccess) return Fail(err, location.path, code);
  if (load->parsed()) return Load(files, *store, request, in, err);
  if (dump->parsed()) return Dump(*store, request, out, err);
  if (schema->parsed()) return Schema(*store, out, err);
  if (get->parsed()) return StreamGet(*store, request, out, err);
  // Exactly one command was parsed, and stream requires exactly one of its own, so only put is
  // left.
  return StreamPut(files, *store, request, in, err);
}

}  // namespace dsvalcpy::dstree
