#pragma once

#include <string>
#include <vector>

#include "store/tree_content.h"

namespace dsvalcpy::testing_support {

// The values of one attribute of one object in `content`, in the store's order; empty when
// the object holds none.
inline std::vector<store::ContentValue> ValuesOf(const store::TreeContent& content,
                                                 const std::string& object,
                                                 const std::string& attribute) {
  for (const store::ContentObject& held : content.objects) {
    if (held.name != object) continue;
    for (const store::ContentAttribute& values : held.attributes) {
      if (values.name == attribute) return values.values;
    }
  }
  return {};
}

}  // namespace dsvalcpy::testing_support
