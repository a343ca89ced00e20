#include <string>
#include <utility>
#include <vector>

#include "store/store.h"
#include "store/store_format.h"
#include "store/store_location.h"

namespace dsvalcpy::store {
namespace {

using directory::kSuccess;
using platform::Status;

// Long enough that runs queueing for the write lock never fail for it: every transaction
// of a run is short, so a wait this long means something holds the store open for writing.
constexpr int kBusyTimeoutMilliseconds = 60000;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

void Tell(StoreProblem* problem, StoreProblem found) {
  if (problem != nullptr) *problem = std::move(found);
}

// Makes the folders that lead to `path` that are missing, owner-only, as a new per-user data
// folder should be; the ones it made go into `made`, the deepest last.
bool MakeParentFolders(platform::FileSystem& files, const std::string& path,
                       std::vector<std::string>& made, StoreProblem* problem) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    const platform::Result result = files.MakeFolder(folder, platform::kOwnerOnlyFolder);
    if (result.ok()) {
      made.push_back(folder);
    } else if (result != Status::kExists) {
      Tell(problem, {StoreProblem::Kind::kCannotMake, folder, false, platform::Trust::kTrusted,
                     result.problem});
      return false;
    }
  }
  return true;
}

void RemoveFolders(platform::FileSystem& files, const std::vector<std::string>& folders) {
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    (void)files.Remove(*folder, platform::EntryKind::kFolder);
  }
}

// Why the stream folder at `path` was found unsafe: a link, no folder, or whose it is.
StoreProblem UnsafeStreamFolder(platform::FileSystem& files, const std::string& path) {
  StoreProblem problem{StoreProblem::Kind::kUntrusted, path, true, platform::Trust::kLink, {}};
  platform::FileFacts facts;
  if (!files.FactsOf(path, platform::Links::kRefuse, facts).ok()) return problem;
  if (facts.kind == platform::EntryKind::kLink) return problem;
  if (facts.kind != platform::EntryKind::kFolder) {
    problem.kind = StoreProblem::Kind::kNotFolder;
    return problem;
  }
  problem.trust = facts.trust;
  return problem;
}

// kSuccess when this user may write the store file and make and remove files in its
// folder; otherwise kStoreReadOnly with the one at fault. Asked before SQLite opens the
// file, so that the answer does not depend on -wal and -shm files being there already.
ResultCode CheckWritable(platform::FileSystem& files, const std::string& resolvedPath,
                         StoreProblem* problem) {
  platform::Result result = files.MayWrite(resolvedPath);
  if (!result.ok()) {
    Tell(problem, {StoreProblem::Kind::kFileNotWritable, resolvedPath, false,
                   platform::Trust::kTrusted, result.problem});
    return kStoreReadOnly;
  }
  const std::string folder = FolderOf(resolvedPath);
  result = files.MayWrite(folder);
  if (!result.ok()) {
    Tell(problem, {StoreProblem::Kind::kFolderNotWritable, folder, false, platform::Trust::kTrusted,
                   result.problem});
    return kStoreReadOnly;
  }
  return kSuccess;
}

// Whether anything is there under `path` itself (a link is not followed).
bool IsThere(platform::FileSystem& files, const std::string& path,
             platform::FileFacts* facts = nullptr) {
  platform::FileFacts found;
  if (!files.FactsOf(path, platform::Links::kRefuse, found).ok()) return false;
  if (facts != nullptr) *facts = found;
  return true;
}

// Makes the store file, empty and exclusively, readable and writable by its owner alone
// whatever the file-creation mask. kSuccess, kStoreExists or kStoreFailure.
ResultCode MakeStoreFile(platform::FileSystem& files, const std::string& path,
                         StoreProblem* problem) {
  const std::size_t slash = path.rfind('/');
  const std::string folderPath = FolderOf(path);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  platform::Folder folder;
  platform::Result result = files.OpenFolder(folderPath, platform::Links::kFollow, folder);
  if (!result.ok()) {
    Tell(problem,
         {StoreProblem::Kind::kCannotMake, path, false, platform::Trust::kTrusted, result.problem});
    return kStoreFailure;
  }
  platform::File file;
  result = files.CreateAt(folder, name, platform::Access::kWrite, platform::kOwnerOnlyFile, file);
  if (!result.ok()) {
    if (result == Status::kExists) return kStoreExists;
    Tell(problem,
         {StoreProblem::Kind::kCannotMake, path, false, platform::Trust::kTrusted, result.problem});
    return kStoreFailure;
  }
  (void)files.SetMode(file, platform::kOwnerOnlyFile);
  return kSuccess;
}

void RemoveDatabaseFiles(platform::FileSystem& files, const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    (void)files.Remove(path + suffix, platform::EntryKind::kFile);
  }
}

// `path` as a URI's path: every byte but the unreserved ones and slashes percent-encoded,
// so that no '?', '#' or '%' in a file name is taken for part of the URI.
std::string UriPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xf];
    }
  }
  return uri;
}

// Opens a store this user cannot write, read-only, as SQLite documents for a read-only
// database in write-ahead-log mode ("Read-Only Databases", wal.html): a read-only
// connection reads it when its -wal and -shm files are there, and an immutable one reads
// the file alone. A log that is there may hold commits the file lacks, so it is read
// through (`throughLog`); without a log the file is the whole store, and opening it
// immutable makes no -wal or -shm file where none can be made (a read-only mount). It is
// immutable only while no writer is at work: every writer has the log open.
int OpenReadOnly(platform::FileSystem& files, Database& database, const std::string& path,
                 bool& throughLog) {
  platform::FileFacts facts;
  throughLog = files.FactsOf(path + "-wal", platform::Links::kRefuse, facts).ok() && facts.size > 0;
  if (throughLog) return database.Open(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  return database.Open("file:" + UriPath(path) + "?immutable=1",
                       SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI);
}

}  // namespace

Store::Store(std::string path, Database database, std::string context, StreamFolder streams)
    : path_(std::move(path)),
      connection_(std::move(database), std::move(context), std::move(streams)) {}

ResultCode Store::Open(platform::FileSystem& files, const std::string& path,
                       std::unique_ptr<Store>& store, StoreProblem* problem, OpenFor purpose) {
  store.reset();
  Tell(problem, {});
  // A store file the user may trust: no link, the user's own (root may open any), and not
  // writable by group or others, who could otherwise change what every run reads.
  platform::FileFacts facts;
  if (IsThere(files, path, &facts) && facts.trust != platform::Trust::kTrusted) {
    Tell(problem, {StoreProblem::Kind::kUntrusted, path, false, facts.trust, {}});
    return kStoreUnsafe;
  }
  ResultCode code = CheckStoreHeader(files, path);
  if (code != kSuccess) return code;
  // The file itself is no link (above); the folders that lead to it may be. Resolved once,
  // so that the database, its journal files and the stream folder lie side by side.
  std::string resolvedPath;
  if (!files.Resolve(path, resolvedPath).ok()) return kStoreUnreadable;

  // What a run makes in the store is its owner's, whoever runs it (root may open any store).
  StreamFolder streams(files, StreamFolderOf(resolvedPath), facts.ownerIds);
  switch (streams.Attach()) {
    case StreamFolder::Check::kSafe:
    case StreamFolder::Check::kMissing:  // made when the first stream needs it
      break;
    case StreamFolder::Check::kUnsafe:
      Tell(problem, UnsafeStreamFolder(files, streams.path()));
      return kStoreUnsafe;
    case StreamFolder::Check::kFailed:
      return kStoreUnreadable;
  }
  code = CheckWritable(files, resolvedPath, problem);
  const bool readOnly = code == kStoreReadOnly && purpose == OpenFor::kReading;
  if (code != kSuccess && !readOnly) return code;
  if (readOnly) Tell(problem, {});

  Database database(files);
  bool throughLog = false;
  int result = readOnly ? OpenReadOnly(files, database, resolvedPath, throughLog)
                        : database.Open(resolvedPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  if (!readOnly && sqlite3_db_readonly(database.handle(), "main") == 1) return kStoreReadOnly;
  sqlite3_busy_timeout(database.handle(), kBusyTimeoutMilliseconds);
  // With write-ahead logging a commit that is not synced at once cannot corrupt the store;
  // at worst the last commits before a power failure are lost.
  result = database.Execute("PRAGMA synchronous = NORMAL");
  code = result == SQLITE_OK ? CheckStoreMeta(database) : CodeOfSqliteResult(result);
  if (code != kSuccess) {
    // A read-only connection reads the log through its -shm file, which it cannot make.
    if (throughLog && code == kStoreUnreadable) {
      Tell(problem, {StoreProblem::Kind::kLogUnreadable,
                     resolvedPath + "-wal",
                     false,
                     platform::Trust::kTrusted,
                     {}});
      return kStoreReadOnly;
    }
    return code;
  }

  Statement context;
  result = context.Prepare(database.handle(), "SELECT value FROM meta WHERE key = 'context'");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  result = context.Step();
  if (result != SQLITE_ROW)
    return result == SQLITE_DONE ? kStoreCorrupt : CodeOfSqliteResult(result);
  std::string defaultContext = context.ColumnBytes(0);
  context = Statement();

  store.reset(new Store(path, std::move(database), std::move(defaultContext), std::move(streams)));
  // A reader that cannot write leaves the files of killed runs to the next writer.
  if (!readOnly) store->connection_.RemoveOrphanStreamFiles();
  return kSuccess;
}

ResultCode Store::Create(platform::FileSystem& files, const std::string& path,
                         bool createParentFolders, StoreProblem* problem) {
  Tell(problem, {});
  if (path.empty()) return store::kStoreMissing;
  std::vector<std::string> madeFolders;
  if (createParentFolders && !MakeParentFolders(files, path, madeFolders, problem)) {
    RemoveFolders(files, madeFolders);
    return kStoreFailure;
  }
  const ResultCode code = CreateIn(files, path, problem);
  if (code != kSuccess) RemoveFolders(files, madeFolders);
  return code;
}

ResultCode Store::MakeEmptyFiles(platform::FileSystem& files, const std::string& path,
                                 StoreProblem* problem) {
  if (IsThere(files, path)) return kStoreExists;

  // The stream folder is made here, and one that is there already is refused, even empty:
  // a folder someone else made, or a link they put in its place, could lead the stream
  // files into their hands.
  const std::string streams = StreamFolderOf(path);
  if (IsThere(files, streams)) return kStoreExists;
  const platform::Result folderMade = files.MakeFolder(streams, platform::kOwnerOnlyFolder);
  if (!folderMade.ok()) {
    if (folderMade == Status::kExists) return kStoreExists;
    Tell(problem, {StoreProblem::Kind::kCannotMake, streams, true, platform::Trust::kTrusted,
                   folderMade.problem});
    return kStoreFailure;
  }
  // Whatever the file-creation mask took away.
  (void)files.SetModeOf(streams, platform::kOwnerOnlyFolder);

  // The file is made here, owner-only, and not by SQLite, which would make it readable by
  // all; its -wal and -shm files take the same permissions from it.
  const ResultCode fileMade = MakeStoreFile(files, path, problem);
  if (fileMade != kSuccess) (void)files.Remove(streams, platform::EntryKind::kFolder);
  return fileMade;
}

void Store::RemoveFiles(platform::FileSystem& files, const std::string& path) {
  RemoveDatabaseFiles(files, path);
  (void)files.Remove(StreamFolderOf(path), platform::EntryKind::kFolder);
}

ResultCode Store::CreateIn(platform::FileSystem& files, const std::string& path,
                           StoreProblem* problem) {
  ResultCode code = MakeEmptyFiles(files, path, problem);
  if (code != kSuccess) return code;
  {
    Database database(files);
    const int result = database.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    code = result == SQLITE_OK ? CreateStoreSchema(database) : CodeOfSqliteResult(result);
  }
  if (code != kSuccess) RemoveFiles(files, path);
  return code;
}

}  // namespace dsvalcpy::store
