#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "directory/directory_context.h"
#include "directory/run_platform.h"
#include "sync/attribute_value_transfer.h"
#include "sync/run_heap.h"
#include "sync/sync_request.h"

namespace dsvalcpy::sync {

// How a preview shows a value of one syntax. The layout of a value block is the client
// library's, so the entry point, which knows the library, says which syntax has which form.
enum class ValueForm {
  kText,     // the text, then one NUL byte
  kInteger,  // 4 bytes, little-endian, two's complement
  kOctets,   // a 4-byte little-endian length n, then n bytes
  kStream,   // the value stands for the object's stream, whose bytes are read from it
  kOther,    // a syntax the entry point does not know: shown by its block's bytes
};
using ValueFormOf = ValueForm (*)(std::uint32_t syntaxId);

// The 64-bit FNV-1a hash of `bytes`: no cryptographic digest, only a short fingerprint for a
// person comparing two previews or a preview with a file.
[[nodiscard]] std::uint64_t Fnv1a64(std::span<const std::byte> bytes);

// "<KIND N bytes, fnv1a-64 XXXXXXXXXXXXXXXX>": a value shown by its size and fingerprint.
[[nodiscard]] std::string ShowBytes(const char* kind, std::span<const std::byte> bytes);

// One value block as a preview line shows it after its mark: text in double quotes with
// its control bytes escaped as names are, an integer in decimal, octets and blocks of
// another form by size and fingerprint. A block that does not hold a value of its form (a
// text without its NUL, an octet length beyond the block) is shown as kOther. Not for
// kStream: a stream value is shown by its stream's bytes, ShowBytes("stream", ...).
[[nodiscard]] std::string ShowValue(ValueForm form, std::span<const std::byte> block);

// The preview a dry run prints in place of the clear and the copy, once the class check,
// the read and the fit check have passed: reads the destination's values of the attribute
// (the same guarded read as the source's), then prints one line for each value,
//
//   - VALUE   the destination holds it and would lose it
//   = VALUE   the destination holds it and would keep it
//   + VALUE   the destination would gain it
//
// the destination's values first, in the order it holds them, then the source's new ones in
// the source's order; a stream value's bytes are read from both objects' streams, opened for
// reading only. `source` is null when the source holds no value of the attribute (every
// destination value would be lost). Changes nothing. Returns 0, or 1 after a failed call's
// line naming the object it read.
[[nodiscard]] int PrintPreview(const directory::RunPlatform& platform,
                               directory::DirectoryContext& context, const SyncRequest& request,
                               const SourceValues* source, RunHeap& heap, ValueFormOf formOf);

// The dry run's last line: "Dry run! Would synchronize: <source> "<attribute>" ->
// <destination>", each name shown as names are.
void PrintDryRunLine(platform::Output& output, const SyncRequest& request);

}  // namespace dsvalcpy::sync
