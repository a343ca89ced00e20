#include "sync/dry_run.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "directory/error_line.h"
#include "directory/guarded_calls.h"
#include "sync/printable_name.h"

namespace dsvalcpy::sync {
namespace {

using platform::Descriptor;

// The code the descriptor lines carry: the run-time library's failure result.
constexpr std::int32_t kDescriptorFailure = -1;
constexpr std::size_t kWordBytes = 4;

[[nodiscard]] std::uint32_t LoadWord(std::span<const std::byte> bytes) {
  return std::to_integer<std::uint32_t>(bytes[0]) | std::to_integer<std::uint32_t>(bytes[1]) << 8 |
         std::to_integer<std::uint32_t>(bytes[2]) << 16 |
         std::to_integer<std::uint32_t>(bytes[3]) << 24;
}

// One value of either object as the preview compares and shows it. `bytes` is what decides
// whether two values are the same: the value block, or for a stream the stream's content,
// held in `content`.
struct PreviewValue {
  bool stream = false;
  std::span<const std::byte> bytes;
  RunHeap::Pages content;
  std::string shown;
};

[[nodiscard]] bool SameValue(const PreviewValue& left, const PreviewValue& right) {
  return left.stream == right.stream && left.bytes.size() == right.bytes.size() &&
         (left.bytes.empty() ||
          std::memcmp(left.bytes.data(), right.bytes.data(), left.bytes.size()) == 0);
}

// Reads until `length` bytes have arrived; a stream that ends before its length is a failed
// read, as for the copy.
[[nodiscard]] bool ReadWhole(platform::FileDescriptors& descriptors, Descriptor stream,
                             std::byte* content, std::uint32_t length) {
  std::uint32_t arrived = 0;
  while (arrived < length) {
    const std::int32_t count = descriptors.Read(stream, content + arrived, length - arrived);
    if (count <= 0 || static_cast<std::uint32_t>(count) > length - arrived) return false;
    arrived += static_cast<std::uint32_t>(count);
  }
  return true;
}

// Reads the whole stream of `attributeName` of `objectName` into `value`, opened for reading
// with the source stream's retries: reading changes nothing, at either end. The descriptor
// is closed again, whatever the read gave. Returns 0, or 1 after one line.
[[nodiscard]] int ReadStreamValue(const directory::RunPlatform& platform,
                                  directory::ContextHandle context, const char* objectName,
                                  const char* attributeName, RunHeap& heap, PreviewValue& value) {
  platform::FileDescriptors& descriptors = platform.descriptors;
  directory::StreamHandle handle = 0;
  if (directory::OpenStreamWithRetry(platform, context, directory::StreamEnd::kSource, objectName,
                                     attributeName, directory::kStreamModeRead, handle) != 0) {
    return 1;
  }
  // Flags 0: binary mode, so the bytes measured are the bytes a copy would move.
  const Descriptor stream = descriptors.OpenOsfHandle(handle, 0);
  if (stream == -1) {
    directory::PrintErrorLine(platform.output, objectName, "_open_osfhandle", kDescriptorFailure);
    return 1;
  }
  int status = 0;
  const std::int32_t length = descriptors.FileLength(stream);
  if (length < 0) {
    directory::PrintErrorLine(platform.output, objectName, "read", kDescriptorFailure);
    status = 1;
  } else if (length > 0) {
    const auto contentBytes = static_cast<std::uint32_t>(length);
    value.content = heap.AllocatePages(contentBytes);
    if (!value.content) {
      platform::Print(platform.output, "Error! %s -stream of %u bytes could not be allocated.\n",
                      objectName, static_cast<unsigned>(contentBytes));
      status = 1;
    } else if (!ReadWhole(descriptors, stream, value.content.get(), contentBytes)) {
      directory::PrintErrorLine(platform.output, objectName, "read", kDescriptorFailure);
      status = 1;
    } else {
      value.bytes = {value.content.get(), contentBytes};
    }
  }
  // The preview's line, if any, is the report; a close that fails adds nothing to it.
  (void)descriptors.Close(stream);
  if (status != 0) return status;
  value.stream = true;
  value.shown = ShowBytes("stream", value.bytes);
  return 0;
}

// The values of one object as the preview shows them. `objectName` is the object the values
// came from, for the stream opening and its lines.
[[nodiscard]] int PreviewValues(const directory::RunPlatform& platform,
                                directory::ContextHandle context, const char* objectName,
                                const SourceValues& values, RunHeap& heap, ValueFormOf formOf,
                                std::vector<PreviewValue>& preview) {
  const ValueForm form = formOf(values.syntaxId);
  for (std::size_t k = 0; k < values.values.size(); ++k) {
    PreviewValue value;
    if (form == ValueForm::kStream) {
      if (ReadStreamValue(platform, context, objectName, values.attributeName, heap, value) != 0) {
        return 1;
      }
    } else {
      value.bytes = {values.values[k], values.sizes[k]};
      value.shown = ShowValue(form, value.bytes);
    }
    preview.push_back(std::move(value));
  }
  return 0;
}

// Reads the destination's values of the attribute, as typed, into `values` through the same
// guarded calls as the source's read; a destination without the attribute holds none.
[[nodiscard]] int ReadDestinationValues(const directory::RunPlatform& platform,
                                        directory::DirectoryContext& context,
                                        const SyncRequest& request, RunHeap& heap,
                                        SourceValues& values) {
  const directory::ContextHandle handle = context.contextHandle;
  const char* destination = request.destinationName;
  if (directory::GuardedInitBuf(platform, context.readRequestBuffer, handle,
                                directory::kBufferOperationRead, destination) != 0 ||
      directory::GuardedPutAttrName(platform, handle, context.readRequestBuffer.get(),
                                    request.attributeName, destination) != 0) {
    return 1;
  }
  const std::int32_t result =
      directory::GuardedRead(platform, handle, context.readRequestBuffer.get(),
                             context.readReplyBuffer.get(), destination);
  if (result == directory::kNoSuchAttribute) return 0;
  if (result != 0) return 1;
  return TakeReplyValues(platform, context, destination, heap, values);
}

void PrintLine(platform::Output& output, char mark, const std::string& shown) {
  std::string line;
  line.reserve(shown.size() + 3);
  line.push_back(mark);
  line.push_back(' ');
  line.append(shown);
  line.push_back('\n');
  output.Write(line);
}

}  // namespace

std::uint64_t Fnv1a64(std::span<const std::byte> bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::byte b : bytes) {
    hash ^= std::to_integer<std::uint64_t>(b);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string ShowBytes(const char* kind, std::span<const std::byte> bytes) {
  char shown[96];
  std::snprintf(shown, sizeof shown, "<%s %zu byte%s, fnv1a-64 %016" PRIx64 ">", kind, bytes.size(),
                bytes.size() == 1 ? "" : "s", Fnv1a64(bytes));
  return shown;
}

std::string ShowValue(ValueForm form, std::span<const std::byte> block) {
  switch (form) {
    case ValueForm::kText: {
      const void* end = block.empty() ? nullptr : std::memchr(block.data(), 0, block.size());
      if (end != nullptr && static_cast<const std::byte*>(end) == &block.back()) {
        const std::string_view text(reinterpret_cast<const char*>(block.data()), block.size() - 1);
        return "\"" + PrintableName(text) + "\"";
      }
      break;
    }
    case ValueForm::kInteger:
      if (block.size() == kWordBytes) {
        return std::to_string(static_cast<std::int32_t>(LoadWord(block)));
      }
      break;
    case ValueForm::kOctets:
      if (block.size() >= kWordBytes && LoadWord(block) == block.size() - kWordBytes) {
        return ShowBytes("octets", block.subspan(kWordBytes));
      }
      break;
    case ValueForm::kStream:
    case ValueForm::kOther:
      break;
  }
  return ShowBytes("value", block);
}

int PrintPreview(const directory::RunPlatform& platform, directory::DirectoryContext& context,
                 const SyncRequest& request, const SourceValues* source, RunHeap& heap,
                 ValueFormOf formOf) {
  const directory::ContextHandle handle = context.contextHandle;
  // The source's values were taken out of the reply before, so the reply can take the
  // destination's.
  SourceValues destinationValues;
  if (ReadDestinationValues(platform, context, request, heap, destinationValues) != 0) return 1;

  std::vector<PreviewValue> lost;
  if (PreviewValues(platform, handle, request.destinationName, destinationValues, heap, formOf,
                    lost) != 0) {
    return 1;
  }
  std::vector<PreviewValue> gained;
  if (source != nullptr &&
      PreviewValues(platform, handle, request.sourceName, *source, heap, formOf, gained) != 0) {
    return 1;
  }

  for (const PreviewValue& held : lost) {
    bool kept = false;
    for (const PreviewValue& coming : gained) kept = kept || SameValue(held, coming);
    PrintLine(platform.output, kept ? '=' : '-', held.shown);
  }
  for (const PreviewValue& coming : gained) {
    bool held = false;
    for (const PreviewValue& old : lost) held = held || SameValue(old, coming);
    if (!held) PrintLine(platform.output, '+', coming.shown);
  }
  return 0;
}

void PrintDryRunLine(platform::Output& output, const SyncRequest& request) {
  platform::Print(output, "Dry run! Would synchronize: %s \"%s\" -> %s\n",
                  PrintableName(request.sourceName).c_str(),
                  PrintableName(request.attributeName).c_str(),
                  PrintableName(request.destinationName).c_str());
}

}  // namespace dsvalcpy::sync
