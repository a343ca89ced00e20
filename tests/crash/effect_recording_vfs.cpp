/*
 * Builds an SQLite VFS that forwards to the one that was the default before it and reports
 * successful creates, writes, truncations, syncs and deletes to the recording. SQLite enters by
 * two tables: the VFS table filled in the constructor, whose pAppData leads back to the object,
 * and kMethods, which Open puts on each file it opens. Open also settles the file's identity, and
 * Write, Truncate and Sync take it from the file itself, not from a name. The remaining calls only
 * pass through.
 */
#include "tests/crash/effect_recording_vfs.h"

#include <optional>
#include <string>
#include <string_view>

namespace dsvalcpy::testing_crash {
namespace {

// SQLite keeps the pointer it gets as zName, so the text has to live as long as the registration;
// a constant does.
constexpr const char* kVfsName = "dsvalcpy-effect-recording";

// A file of this VFS: the default VFS's own file follows it in the same allocation, which
// SQLite makes szOsFile bytes long.
struct RecordedFile {
  sqlite3_file base;  // first, so that SQLite's pointer is this one's
  EffectRecordingVfs* vfs;
  int file;  // its identity in the recording, -1 when not recorded
  sqlite3_file* inner;
};

// Valid because `base` is the first member: the address SQLite holds is also that of the whole
// RecordedFile.
RecordedFile& Of(sqlite3_file* file) { return *reinterpret_cast<RecordedFile*>(file); }
EffectRecordingVfs& Owner(sqlite3_vfs* vfs) {
  return *static_cast<EffectRecordingVfs*>(vfs->pAppData);
}
// Usable only after a successful Open: until the inner xOpen sets it, the inner file's method
// pointer is null.
const sqlite3_io_methods& Inner(sqlite3_file* file) { return *Of(file).inner->pMethods; }

// Only the inner file has something to release. The memory of both belongs to SQLite, and the
// recording has no operation for a close.
int Close(sqlite3_file* file) { return Inner(file).xClose(Of(file).inner); }

int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  return Inner(file).xRead(Of(file).inner, buffer, amount, offset);
}

// The inner write comes first, and a failed one is not recorded. The identity may be -1, for a
// temporary file or one outside the folder; it is passed on as it is.
int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  const int result = Inner(file).xWrite(Of(file).inner, buffer, amount, offset);
  if (result == SQLITE_OK) {
    Of(file).vfs->effects().Write(
        Of(file).file, static_cast<std::uint64_t>(offset),
        std::string_view(static_cast<const char*>(buffer), static_cast<std::size_t>(amount)),
        Asker::kSqlite);
  }
  return result;
}

int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  const int result = Inner(file).xTruncate(Of(file).inner, size);
  if (result == SQLITE_OK) {
    Of(file).vfs->effects().Resize(Of(file).file, static_cast<std::uint64_t>(size), Asker::kSqlite);
  }
  return result;
}

// The flags choose the kind of sync for the inner file; the recording notes just that the file was
// synced.
int Sync(sqlite3_file* file, int flags) {
  const int result = Inner(file).xSync(Of(file).inner, flags);
  if (result == SQLITE_OK) Of(file).vfs->effects().SyncFile(Of(file).file, Asker::kSqlite);
  return result;
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Inner(file).xFileSize(Of(file).inner, size);
}

int Lock(sqlite3_file* file, int level) { return Inner(file).xLock(Of(file).inner, level); }

int Unlock(sqlite3_file* file, int level) { return Inner(file).xUnlock(Of(file).inner, level); }

int CheckReservedLock(sqlite3_file* file, int* out) {
  return Inner(file).xCheckReservedLock(Of(file).inner, out);
}

int FileControl(sqlite3_file* file, int operation, void* argument) {
  return Inner(file).xFileControl(Of(file).inner, operation, argument);
}

// SQLite fits its writes and syncs to this answer and the next one. Giving the inner file's own
// values keeps the recorded order what it would be without this VFS.
int SectorSize(sqlite3_file* file) { return Inner(file).xSectorSize(Of(file).inner); }

int DeviceCharacteristics(sqlite3_file* file) {
  return Inner(file).xDeviceCharacteristics(Of(file).inner);
}

int ShmMap(sqlite3_file* file, int page, int pageSize, int extend, void volatile** mapped) {
  return Inner(file).xShmMap(Of(file).inner, page, pageSize, extend, mapped);
}

int ShmLock(sqlite3_file* file, int offset, int count, int flags) {
  return Inner(file).xShmLock(Of(file).inner, offset, count, flags);
}

void ShmBarrier(sqlite3_file* file) { Inner(file).xShmBarrier(Of(file).inner); }

int ShmUnmap(sqlite3_file* file, int deleteFlag) {
  return Inner(file).xShmUnmap(Of(file).inner, deleteFlag);
}

// Memory-mapped reads only: SQLite writes through xWrite whether or not it maps the file.
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** pages) {
  return Inner(file).xFetch(Of(file).inner, offset, amount, pages);
}

int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* pages) {
  return Inner(file).xUnfetch(Of(file).inner, offset, pages);
}

// The entries are matched by position, so their order must stay that of sqlite3_io_methods. The 3
// is the interface version: version 2 brought the shared-memory calls, which a write-ahead log
// normally needs, and version 3 brought xFetch and xUnfetch.
constexpr sqlite3_io_methods kMethods = {
    3,
    &Close,
    &Read,
    &Write,
    &Truncate,
    &Sync,
    &FileSize,
    &Lock,
    &Unlock,
    &CheckReservedLock,
    &FileControl,
    &SectorSize,
    &DeviceCharacteristics,
    &ShmMap,
    &ShmLock,
    &ShmBarrier,
    &ShmUnmap,
    &Fetch,
    &Unfetch,
};

int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  EffectRecordingVfs& self = Owner(vfs);
  RecordedFile& recorded = Of(file);
  recorded.vfs = &self;
  recorded.file = -1;
  // The inner file starts right behind this struct. If the struct takes 32 bytes and the default
  // VFS asks for 120, SQLite allocates 152 and the inner file begins at byte 32.
  recorded.inner = reinterpret_cast<sqlite3_file*>(&recorded + 1);
  // Cleared so that, after a failed xOpen, a pointer that is not null shows that the inner file
  // wants to be closed.
  recorded.inner->pMethods = nullptr;
  const std::optional<std::string> inside =
      name != nullptr ? self.effects().Inside(name) : std::nullopt;
  const int known = inside ? self.effects().FileNamed(*inside) : -1;
  // The very pointer SQLite gave is passed on, not a copy of the text: SQLite stores a database's
  // URI parameters behind the name, and the name must stay valid until the file is closed.
  const int result = self.inner().xOpen(&self.inner(), name, recorded.inner, flags, outFlags);
  if (result != SQLITE_OK) {
    // SQLite calls no xClose on a file whose methods are null: the inner file's is called
    // here when it asked for one.
    if (recorded.inner->pMethods != nullptr) recorded.inner->pMethods->xClose(recorded.inner);
    file->pMethods = nullptr;
    return result;
  }
  file->pMethods = &kMethods;
  if (inside) {
    // A known file keeps its identity, even when opened with the create flag. A first opening of
    // "tree.db-wal" with that flag finds no identity and is recorded as a create; a second opening
    // finds the one made then. An unknown file opened without the flag stays at -1.
    recorded.file = known >= 0 || (flags & SQLITE_OPEN_CREATE) == 0
                        ? known
                        : self.effects().Create(*inside, Asker::kSqlite);
  }
  return SQLITE_OK;
}

int Delete(sqlite3_vfs* vfs, const char* name, int syncFolder) {
  EffectRecordingVfs& self = Owner(vfs);
  const int result = self.inner().xDelete(&self.inner(), name, syncFolder);
  const std::optional<std::string> inside = self.effects().Inside(name);
  if (result == SQLITE_OK && inside) {
    self.effects().Remove(*inside, Asker::kSqlite);
    // The folder's sync comes after the removal, since it is what makes the removal durable. For
    // "tree.db-journal" the folder is the top one.
    if (syncFolder != 0) self.effects().SyncFolder(FolderOf(*inside), Asker::kSqlite);
  }
  return result;
}

// Here and in the calls below, the inner VFS gets its own sqlite3_vfs and not ours: its methods
// may read their own pAppData, while ours points to an EffectRecordingVfs.
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return Owner(vfs).inner().xAccess(&Owner(vfs).inner(), name, flags, out);
}

int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return Owner(vfs).inner().xFullPathname(&Owner(vfs).inner(), name, size, out);
}

void* DlOpen(sqlite3_vfs* vfs, const char* name) {
  return Owner(vfs).inner().xDlOpen(&Owner(vfs).inner(), name);
}

void DlError(sqlite3_vfs* vfs, int size, char* message) {
  Owner(vfs).inner().xDlError(&Owner(vfs).inner(), size, message);
}

// The declaration reads as a function that returns a pointer to a function without parameters or
// result, the type SQLite gives xDlSym.
void (*DlSym(sqlite3_vfs* vfs, void* module, const char* symbol))(void) {
  return Owner(vfs).inner().xDlSym(&Owner(vfs).inner(), module, symbol);
}

void DlClose(sqlite3_vfs* vfs, void* module) {
  Owner(vfs).inner().xDlClose(&Owner(vfs).inner(), module);
}

int Randomness(sqlite3_vfs* vfs, int size, char* out) {
  return Owner(vfs).inner().xRandomness(&Owner(vfs).inner(), size, out);
}

int Sleep(sqlite3_vfs* vfs, int microseconds) {
  return Owner(vfs).inner().xSleep(&Owner(vfs).inner(), microseconds);
}

int CurrentTime(sqlite3_vfs* vfs, double* now) {
  return Owner(vfs).inner().xCurrentTime(&Owner(vfs).inner(), now);
}

int GetLastError(sqlite3_vfs* vfs, int size, char* message) {
  return Owner(vfs).inner().xGetLastError(&Owner(vfs).inner(), size, message);
}

int CurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* now) {
  return Owner(vfs).inner().xCurrentTimeInt64(&Owner(vfs).inner(), now);
}

int SetSystemCall(sqlite3_vfs* vfs, const char* name, sqlite3_syscall_ptr call) {
  return Owner(vfs).inner().xSetSystemCall(&Owner(vfs).inner(), name, call);
}

sqlite3_syscall_ptr GetSystemCall(sqlite3_vfs* vfs, const char* name) {
  return Owner(vfs).inner().xGetSystemCall(&Owner(vfs).inner(), name);
}

const char* NextSystemCall(sqlite3_vfs* vfs, const char* name) {
  return Owner(vfs).inner().xNextSystemCall(&Owner(vfs).inner(), name);
}

}  // namespace

EffectRecordingVfs::EffectRecordingVfs(DurableEffects& effects)
    : effects_(effects), inner_(sqlite3_vfs_find(nullptr)) {
  // The calls above forward to members that came with versions 2 and 3 of sqlite3_vfs, such as
  // xCurrentTimeInt64 and xSetSystemCall, so an older VFS cannot be wrapped. registered() then
  // stays false.
  if (inner_ == nullptr || inner_->iVersion < 3) return;
  vfs_.iVersion = 3;
  vfs_.szOsFile = static_cast<int>(sizeof(RecordedFile)) + inner_->szOsFile;
  // SQLite sizes path buffers by this, and the inner xFullPathname fills them.
  vfs_.mxPathname = inner_->mxPathname;
  vfs_.zName = kVfsName;
  vfs_.pAppData = this;
  vfs_.xOpen = &Open;
  vfs_.xDelete = &Delete;
  vfs_.xAccess = &Access;
  vfs_.xFullPathname = &FullPathname;
  vfs_.xDlOpen = &DlOpen;
  vfs_.xDlError = &DlError;
  vfs_.xDlSym = &DlSym;
  vfs_.xDlClose = &DlClose;
  vfs_.xRandomness = &Randomness;
  vfs_.xSleep = &Sleep;
  vfs_.xCurrentTime = &CurrentTime;
  vfs_.xGetLastError = &GetLastError;
  vfs_.xCurrentTimeInt64 = &CurrentTimeInt64;
  vfs_.xSetSystemCall = &SetSystemCall;
  vfs_.xGetSystemCall = &GetSystemCall;
  vfs_.xNextSystemCall = &NextSystemCall;
  // The 1 makes it the default. SQLite keeps the address of vfs_, so this object must stay where
  // it is until the destructor.
  registered_ = sqlite3_vfs_register(&vfs_, 1) == SQLITE_OK;
}

EffectRecordingVfs::~EffectRecordingVfs() {
  // SQLite then takes another registered VFS as its default.
  if (registered_) sqlite3_vfs_unregister(&vfs_);
}

}  // namespace dsvalcpy::testing_crash
