#pragma once

#include <string>
#include <string_view>

namespace dsvalcpy::store {

// `text` in double quotes, as messages about a tree file or a store name what they mean.
inline std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

}  // namespace dsvalcpy::store
