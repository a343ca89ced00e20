// Puts and gets of the buffer layer, per value, for text and octet values of a few sizes:
// the work the command does for every value it copies. A regression in the layout code
// shows here long before it shows in a whole run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/directory_buffer.h"
#include "client/syntax_ids.h"
#include "client/value_format.h"
#include "directory/client_library.h"

namespace {

using dsvalcpy::client::AttributeValues;
using dsvalcpy::client::DirectoryBuffer;
using dsvalcpy::directory::kBufferOperationModifyEntry;
using dsvalcpy::directory::kChangeAddValue;

// A distinct value of `size` bytes as a tree holds it (text without its NUL).
std::string ValueOf(std::uint32_t syntax, std::size_t index, std::size_t size) {
  std::string value = std::to_string(index);
  value.resize(size, syntax == dsvalcpy::client::kSyntaxOctetString ? '\xff' : 'x');
  return value;
}

// Puts add changes with their values into a modify buffer until it is full, as the value
// loop does; counts one item per value put.
void BM_PutAttrVal(benchmark::State& state, std::uint32_t syntax) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::string encoded;
  dsvalcpy::client::AppendEncoded(syntax, ValueOf(syntax, 0, size), encoded);
  encoded.resize(dsvalcpy::directory::kBufferSize, '\0');
  DirectoryBuffer buffer;
  std::int64_t puts = 0;
  for (auto _ : state) {
    buffer.Init(kBufferOperationModifyEntry);
    while (buffer.PutChange(kChangeAddValue, "Title") == 0 &&
           buffer.PutAttrVal(syntax, encoded.data()) == 0) {
      ++puts;
    }
    benchmark::DoNotOptimize(buffer.bytes().data());
  }
  state.SetItemsProcessed(puts);
}

// Takes every value out of a full read reply: size, then copy, as the value loop does.
void BM_GetAttrVal(benchmark::State& state, std::uint32_t syntax) {
  const auto size = static_cast<std::size_t>(state.range(0));
  AttributeValues attribute{"Title", syntax, {}};
  const std::size_t fit = dsvalcpy::directory::kBufferSize /
                          dsvalcpy::client::EncodedSize(syntax, ValueOf(syntax, 0, size));
  for (std::size_t i = 0; i < fit; ++i) attribute.values.push_back(ValueOf(syntax, i, size));
  const std::vector<AttributeValues> attributes{attribute};
  DirectoryBuffer reply;
  std::vector<std::uint8_t> block(dsvalcpy::directory::kBufferSize);
  std::int64_t gets = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::int64_t next = 0;
    if (reply.WriteReply(attributes, 0, next) != 0) {
      state.SkipWithError("the reply could not be written");
      return;
    }
    state.ResumeTiming();
    std::uint32_t count = 0;
    std::string name;
    std::uint32_t values = 0;
    std::uint32_t syntaxId = 0;
    reply.GetAttrCount(count);
    reply.GetAttrName(name, values, syntaxId);
    for (std::uint32_t v = 0; v < values; ++v) {
      std::uint32_t valueSize = 0;
      reply.ComputeAttrValSize(syntaxId, valueSize);
      reply.GetAttrVal(syntaxId, block.data());
      ++gets;
    }
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(gets);
}

// Writes a full read reply, as a tree answering a read does; one item per value written.
void BM_WriteReply(benchmark::State& state, std::uint32_t syntax) {
  const auto size = static_cast<std::size_t>(state.range(0));
  AttributeValues attribute{"Title", syntax, {}};
  const std::size_t fit = dsvalcpy::directory::kBufferSize /
                          dsvalcpy::client::EncodedSize(syntax, ValueOf(syntax, 0, size));
  for (std::size_t i = 0; i < fit; ++i) attribute.values.push_back(ValueOf(syntax, i, size));
  const std::vector<AttributeValues> attributes{attribute};
  DirectoryBuffer reply;
  std::int64_t written = 0;
  for (auto _ : state) {
    std::int64_t next = 0;
    reply.WriteReply(attributes, 0, next);
    written += next < 0 ? static_cast<std::int64_t>(fit) : next;
    benchmark::DoNotOptimize(reply.bytes().data());
  }
  state.SetItemsProcessed(written);
}

constexpr std::uint32_t kText = dsvalcpy::client::kSyntaxCaseIgnoreString;
constexpr std::uint32_t kOctets = dsvalcpy::client::kSyntaxOctetString;

BENCHMARK_CAPTURE(BM_PutAttrVal, text, kText)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK_CAPTURE(BM_PutAttrVal, octets, kOctets)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK_CAPTURE(BM_GetAttrVal, text, kText)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK_CAPTURE(BM_GetAttrVal, octets, kOctets)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK_CAPTURE(BM_WriteReply, text, kText)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK_CAPTURE(BM_WriteReply, octets, kOctets)->Arg(8)->Arg(64)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
