#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dsvalcpy::platform {

// What the process was started with, in UTF-8, however the system hands it over. Each
// system's implementation folder has its own.

// The command's arguments, its name first. Where the system passes them as bytes (POSIX),
// they are `argc` and `argv` as they are; where it passes one wide command line (Windows),
// that line split as the system's own programs split it, each argument in UTF-8.
[[nodiscard]] std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The value of the environment variable `name`, in UTF-8; nullopt when it is unset.
[[nodiscard]] std::optional<std::string> Setting(const char* name);

// Where a console shows output in a code page of its own (Windows), sets the console the
// process prints to, if any, to show UTF-8; the setting stays with that console. Nothing
// elsewhere, where a terminal takes the bytes as they are.
void UseUtf8Console();

}  // namespace dsvalcpy::platform
