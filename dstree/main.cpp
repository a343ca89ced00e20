#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "dstree/dstree_command.h"
#include "platform/system_platform.h"

namespace {

std::optional<std::string> Setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  const dsvalcpy::store::StoreEnvironment environment{Setting("DSVALCPY_TREE"),
                                                      Setting("XDG_DATA_HOME"), Setting("HOME")};
  dsvalcpy::platform::SystemFileSystem files;
  return dsvalcpy::dstree::RunDstree(argc, argv, environment, files, std::cin, std::cout,
                                     std::cerr);
}
