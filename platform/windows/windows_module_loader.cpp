#include "platform/windows/windows_module_loader.h"

#include <string>

#include "platform/windows/windows_calls.h"

namespace dsvalcpy::platform::windows {

std::string WindowsModuleLoader::ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return "";
    // A path that filled the buffer may have been cut short.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // The system's path to the file the process was started from; its folder is where the
  // modules are looked for, in the form the layers above use.
  std::string text = Utf8(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

void* WindowsModuleLoader::Load(const std::string& path) {
  bool ok = false;
  const std::wstring wide = SystemPath(path, &ok);
  if (!ok || wide.empty()) return nullptr;
  // The module's own folder is searched for the DLLs it needs, none of the current folder
  // or PATH's.
  return ::LoadLibraryExW(wide.c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void* WindowsModuleLoader::Find(void* module, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace dsvalcpy::platform::windows
