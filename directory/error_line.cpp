#include "directory/error_line.h"

namespace dsvalcpy::directory {

void PrintErrorLine(platform::Output& output, const char* name, const char* call, ResultCode code) {
  // The name and the call pass as the bytes they are: a name is printed, never formatted.
  platform::Print(output, "Error! %s -%s returned %i.\n", name, call, code);
}

}  // namespace dsvalcpy::directory
