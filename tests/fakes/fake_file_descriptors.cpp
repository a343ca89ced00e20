/*
 * Plays descriptor input and output over shared in-memory strings. OpenHandle ties a handle to a
 * string, and OpenOsfHandle wraps that handle into a descriptor with its own position, through
 * which reads, writes and size changes act on the same string. Each platform call records itself,
 * then asks the fault plan, and only then touches state, so a scripted result leaves bytes,
 * positions and open flags as they were. Closed entries stay in the map, so a test can still look
 * at their bytes.
 */
#include "tests/fakes/fake_file_descriptors.h"

#include <algorithm>
#include <cstring>

namespace dsvalcpy::fakes {

using platform::Descriptor;
using platform::StreamHandle;

// `bytes` must not be null, since later calls dereference it. The caller may keep its own pointer
// and sees every change made through the descriptor.
StreamHandle FakeFileDescriptors::OpenHandle(std::shared_ptr<std::string> bytes, bool readable,
                                             bool writable) {
  const StreamHandle handle = nextHandle_++;
  handles_[handle] = Handle{std::move(bytes), readable, writable, false};
  return handle;
}

StreamHandle FakeFileDescriptors::AddStream(std::string bytes) {
  return OpenHandle(std::make_shared<std::string>(std::move(bytes)));
}

std::string FakeFileDescriptors::Bytes(StreamHandle handle) const {
  const auto found = handles_.find(handle);
  return found == handles_.end() ? std::string() : *found->second.bytes;
}

std::string FakeFileDescriptors::DescriptorBytes(Descriptor descriptor) const {
  // Looks in files_ directly instead of through Find, so the bytes of a closed descriptor can
  // still be read.
  const auto found = files_.find(descriptor);
  return found == files_.end() ? std::string() : *found->second.bytes;
}

bool FakeFileDescriptors::IsOpen(Descriptor descriptor) const {
  return Find(descriptor) != nullptr;
}

std::int64_t FakeFileDescriptors::Position(Descriptor descriptor) const {
  const OpenFile* file = Find(descriptor);
  // The position can lie past the end of the bytes, for example after ChangeSize has shortened
  // them; -1 stands for a closed or unknown descriptor.
  return file == nullptr ? -1 : static_cast<std::int64_t>(file->position);
}

std::vector<Descriptor> FakeFileDescriptors::OpenDescriptors() const {
  std::vector<Descriptor> open;
  // The map sorts by descriptor and the numbers only rise, so this is also the order of opening.
  for (const auto& [descriptor, file] : files_) {
    if (file.open) open.push_back(descriptor);
  }
  return open;
}

FakeFileDescriptors::OpenFile* FakeFileDescriptors::Find(Descriptor descriptor) {
  const auto found = files_.find(descriptor);
  // Closed and unknown descriptors both give null, which is how the calls below turn use after
  // Close into -1.
  return found == files_.end() || !found->second.open ? nullptr : &found->second;
}

const FakeFileDescriptors::OpenFile* FakeFileDescriptors::Find(Descriptor descriptor) const {
  const auto found = files_.find(descriptor);
  return found == files_.end() || !found->second.open ? nullptr : &found->second;
}

void FakeFileDescriptors::Record(std::string name, std::vector<std::string> args) {
  log_.Record(Layer::kDescriptors, std::move(name), std::move(args));
}

Descriptor FakeFileDescriptors::OpenOsfHandle(StreamHandle handle, int flags) {
  Record("OpenOsfHandle", {std::to_string(handle), Hex(static_cast<std::uint32_t>(flags))});
  // Returns before the handle is marked as wrapped, so a later attempt on the same handle can
  // still succeed.
  if (const auto scripted = faults.Next("OpenOsfHandle")) {
    return static_cast<Descriptor>(*scripted);
  }
  const auto found = handles_.find(handle);
  // A handle is taken over by its descriptor: wrapping it twice fails.
  if (found == handles_.end() || found->second.wrapped) return -1;
  found->second.wrapped = true;
  const Descriptor descriptor = nextDescriptor_++;
  // The descriptor shares the handle's string and takes over its access rights; of the flags, only
  // kOpenAppend has an effect here.
  files_[descriptor] = OpenFile{found->second.bytes,
                                found->second.readable,
                                found->second.writable,
                                (flags & platform::kOpenAppend) != 0,
                                true,
                                0};
  return descriptor;
}

std::int32_t FakeFileDescriptors::FileLength(Descriptor descriptor) {
  Record("FileLength", {std::to_string(descriptor)});
  if (const auto scripted = faults.Next("FileLength")) return static_cast<std::int32_t>(*scripted);
  const OpenFile* file = Find(descriptor);
  // The result is a signed 32-bit number, so a longer stream fails instead of wrapping to a wrong
  // length.
  if (file == nullptr || file->bytes->size() > INT32_MAX) return -1;
  return static_cast<std::int32_t>(file->bytes->size());
}

std::int32_t FakeFileDescriptors::Read(Descriptor descriptor, void* buffer, std::uint32_t count) {
  Record("Read", {std::to_string(descriptor), std::to_string(count)});
  if (const auto scripted = faults.Next("Read")) return static_cast<std::int32_t>(*scripted);
  OpenFile* file = Find(descriptor);
  if (file == nullptr || !file->readable) return -1;
  // The comparison keeps the unsigned subtraction from wrapping when the position is past the end:
  // position 10 in 4 bytes leaves 0 available, and the read returns 0.
  const std::size_t available =
      file->position < file->bytes->size() ? file->bytes->size() - file->position : 0;
  // The smallest bound wins: 100 bytes asked for, 40 left and a read limit of 16 move 16.
  // INT32_MAX keeps the returned count from turning negative.
  const std::size_t moved =
      std::min({static_cast<std::size_t>(count), available, static_cast<std::size_t>(readLimit_),
                static_cast<std::size_t>(INT32_MAX)});
  if (moved > 0) std::memcpy(buffer, file->bytes->data() + file->position, moved);
  file->position += moved;
  return static_cast<std::int32_t>(moved);
}

std::int32_t FakeFileDescriptors::ChangeSize(Descriptor descriptor, std::int32_t size) {
  Record("ChangeSize", {std::to_string(descriptor), std::to_string(size)});
  if (const auto scripted = faults.Next("ChangeSize")) return static_cast<std::int32_t>(*scripted);
  OpenFile* file = Find(descriptor);
  if (file == nullptr || !file->writable || size < 0) return -1;
  // Like a file: a longer size adds zero bytes, and the position stays where it was.
  file->bytes->resize(static_cast<std::size_t>(size), '\0');
  return 0;
}

std::int32_t FakeFileDescriptors::Write(Descriptor descriptor, const void* buffer,
                                        std::uint32_t count) {
  Record("Write", {std::to_string(descriptor), std::to_string(count)});
  if (const auto scripted = faults.Next("Write")) return static_cast<std::int32_t>(*scripted);
  OpenFile* file = Find(descriptor);
  if (file == nullptr || !file->writable) return -1;
  // The end is looked up again on every write, so bytes added through another descriptor on the
  // same string are not overwritten.
  if (file->append) file->position = file->bytes->size();
  const std::size_t moved =
      std::min({static_cast<std::size_t>(count), static_cast<std::size_t>(writeLimit_),
                static_cast<std::size_t>(INT32_MAX)});
  // Writing past the end fills the gap with zero bytes, as a file does.
  if (file->bytes->size() < file->position + moved) {
    // Writing 3 bytes at position 10 of a 4-byte stream grows it to 13, with bytes 4 to 9 zero.
    file->bytes->resize(file->position + moved, '\0');
  }
  if (moved > 0) std::memcpy(file->bytes->data() + file->position, buffer, moved);
  file->position += moved;
  return static_cast<std::int32_t>(moved);
}

std::int32_t FakeFileDescriptors::Close(Descriptor descriptor) {
  Record("Close", {std::to_string(descriptor)});
  // After a scripted result the descriptor is still open and still listed by OpenDescriptors.
  if (const auto scripted = faults.Next("Close")) return static_cast<std::int32_t>(*scripted);
  OpenFile* file = Find(descriptor);
  if (file == nullptr) return -1;
  // Only the flag changes; a second Close then gets null from Find and returns -1.
  file->open = false;
  return 0;
}

}  // namespace dsvalcpy::fakes
