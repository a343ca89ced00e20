/*
 * Renders recorded calls as text and answers queries over them. Each query is one pass over the
 * vector that Record appends to, so results keep call order, and they are copies that later
 * records do not change.
 */
#include "tests/fakes/call_log.h"

#include <cstdio>

namespace dsvalcpy::fakes {

std::string Call::Text() const {
  std::string text = name + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ", ";
    text += args[i];
  }
  return text + ")";
}

void CallLog::Record(Layer layer, std::string name, std::vector<std::string> args) {
  calls_.push_back(Call{layer, std::move(name), std::move(args)});
}

std::vector<std::string> CallLog::Texts() const {
  std::vector<std::string> texts;
  for (const Call& call : calls_) texts.push_back(call.Text());
  return texts;
}

std::vector<std::string> CallLog::Texts(Layer layer) const {
  std::vector<std::string> texts;
  for (const Call& call : calls_) {
    if (call.layer == layer) texts.push_back(call.Text());
  }
  return texts;
}

std::vector<Call> CallLog::Named(std::string_view name) const {
  std::vector<Call> named;
  for (const Call& call : calls_) {
    if (call.name == name) named.push_back(call);
  }
  return named;
}

int CallLog::Count(std::string_view name) const {
  int count = 0;
  for (const Call& call : calls_) {
    if (call.name == name) ++count;
  }
  return count;
}

std::string Quote(const char* text) {
  // Null stays unquoted, so it differs from the string "null"; building a std::string from a null
  // pointer would be undefined.
  if (text == nullptr) return "null";
  return "\"" + std::string(text) + "\"";
}

std::string Hex(std::uint32_t value) {
  // Eleven bytes are enough: 0x, eight digits and the terminator. 514 gives 0x202.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace dsvalcpy::fakes
