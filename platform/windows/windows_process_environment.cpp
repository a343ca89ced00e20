#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/process_environment.h"
#include "platform/windows/windows_calls.h"

namespace dsvalcpy::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // The wide command line, split as the system's own programs split it: a name with blanks
  // in double quotes is one argument without the quotes. Each goes to UTF-8 as it is, so
  // that a name in any script reaches the directory unchanged; argv holds them only in the
  // ANSI code page, which may not have their characters.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) {
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(windows::Utf8(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

std::optional<std::string> Setting(const char* name) {
  const std::wstring wideName = windows::Wide(name);
  const DWORD needed = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring value(needed, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
  if (length >= needed) return std::nullopt;
  value.resize(length);
  return windows::Utf8(value);
}

void UseUtf8Console() {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD consoleMode = 0;
  if (output != nullptr && output != INVALID_HANDLE_VALUE &&
      ::GetConsoleMode(output, &consoleMode)) {
    (void)::SetConsoleOutputCP(CP_UTF8);
  }
}

}  // namespace dsvalcpy::platform
