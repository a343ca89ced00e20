#pragma once

#include "directory/result_codes.h"
#include "platform/output.h"

namespace dsvalcpy::directory {

// Writes the line every failed call of a run ends with, "Error! <name> -<call> returned
// <code>.", line end included. `name` is the object the call was made for, as the user typed
// it; `call` is the library or run-time call that failed; `code` its result in decimal.
// The line has one spelling, here, so that every failure reads the same to the scripts that
// look for it.
void PrintErrorLine(platform::Output& output, const char* name, const char* call, ResultCode code);

}  // namespace dsvalcpy::directory
