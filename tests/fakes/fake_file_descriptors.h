#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_descriptors.h"
#include "tests/fakes/call_log.h"
#include "tests/fakes/fault_plan.h"

namespace dsvalcpy::fakes {

// Low-level descriptors over in-memory streams. A stream's bytes are shared: the scripted
// client hands out handles on the streams of its objects, and what is written through a
// descriptor is what the object's stream holds afterwards.
//
// Stream handles count from 1000 and descriptors from 3, so that a handle passed where a
// descriptor belongs (or the other way round) fails instead of working by accident.
//
// Calls are logged as OpenOsfHandle(handle, flags), FileLength(d), Read(d, count),
// ChangeSize(d, size), Write(d, count), Close(d). `faults` scripts any of them by those
// names; a scripted result is returned and nothing else happens.
class FakeFileDescriptors final : public platform::FileDescriptors {
 public:
  FakeFileDescriptors() : log_(ownLog_) {}
  explicit FakeFileDescriptors(CallLog& log) : log_(log) {}
  FakeFileDescriptors(const FakeFileDescriptors&) = delete;
  FakeFileDescriptors& operator=(const FakeFileDescriptors&) = delete;

  // A new handle on `bytes`, positioned at the start. A handle opened without `writable`
  // refuses writes and size changes, one without `readable` refuses reads.
  platform::StreamHandle OpenHandle(std::shared_ptr<std::string> bytes, bool readable = true,
                                    bool writable = true);
  // A handle on a new stream holding `bytes`, for tests of the descriptors alone.
  platform::StreamHandle AddStream(std::string bytes);

  // The bytes behind a handle or a descriptor (empty for one never handed out).
  std::string Bytes(platform::StreamHandle handle) const;
  std::string DescriptorBytes(platform::Descriptor descriptor) const;
  bool IsOpen(platform::Descriptor descriptor) const;
  std::int64_t Position(platform::Descriptor descriptor) const;
  // Descriptors opened and not closed, in the order they were opened.
  std::vector<platform::Descriptor> OpenDescriptors() const;

  // From now on each Read (Write) moves at most `maxBytes` bytes; 0 makes it move none.
  void ShortenReads(std::uint32_t maxBytes) { readLimit_ = maxBytes; }
  void ShortenWrites(std::uint32_t maxBytes) { writeLimit_ = maxBytes; }

  // This layer's calls, as text.
  std::vector<std::string> Calls() const { return log_.Texts(Layer::kDescriptors); }
  CallLog& Log() { return log_; }
  const CallLog& Log() const { return log_; }

  FaultPlan faults;

  platform::Descriptor OpenOsfHandle(platform::StreamHandle handle, int flags) override;
  std::int32_t FileLength(platform::Descriptor descriptor) override;
  std::int32_t Read(platform::Descriptor descriptor, void* buffer, std::uint32_t count) override;
  std::int32_t ChangeSize(platform::Descriptor descriptor, std::int32_t size) override;
  std::int32_t Write(platform::Descriptor descriptor, const void* buffer,
                     std::uint32_t count) override;
  std::int32_t Close(platform::Descriptor descriptor) override;

 private:
  struct Handle {
    std::shared_ptr<std::string> bytes;
    bool readable = true;
    bool writable = true;
    bool wrapped = false;
  };
  struct OpenFile {
    std::shared_ptr<std::string> bytes;
    bool readable = true;
    bool writable = true;
    bool append = false;
    bool open = true;
    std::size_t position = 0;
  };

  OpenFile* Find(platform::Descriptor descriptor);
  const OpenFile* Find(platform::Descriptor descriptor) const;
  void Record(std::string name, std::vector<std::string> args);

  CallLog ownLog_;
  CallLog& log_;
  std::map<platform::StreamHandle, Handle> handles_;
  std::map<platform::Descriptor, OpenFile> files_;
  platform::StreamHandle nextHandle_ = 1000;
  platform::Descriptor nextDescriptor_ = 3;
  std::uint32_t readLimit_ = UINT32_MAX;
  std::uint32_t writeLimit_ = UINT32_MAX;
};

}  // namespace dsvalcpy::fakes
