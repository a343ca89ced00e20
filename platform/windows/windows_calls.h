#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace dsvalcpy::platform::windows {

// UTF-8 inside, UTF-16 at the system's edge. A conversion of bytes that are no UTF-8 (or
// of UTF-16 with an unpaired surrogate) gives an empty string and `ok` false.
[[nodiscard]] std::wstring Wide(std::string_view text, bool* ok = nullptr);
[[nodiscard]] std::string Utf8(std::wstring_view text, bool* ok = nullptr);

// A path in the form the layers above work with ('/' between names, UTF-8) as the system
// takes it: UTF-16, '\' between names.
[[nodiscard]] std::wstring SystemPath(std::string_view path, bool* ok = nullptr);

// The system's words for an error code, without the line end it puts after them.
[[nodiscard]] std::string ErrorText(DWORD error);

// A native handle of the platform's interfaces is the system's HANDLE as a number.
inline HANDLE ToHandle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }
inline std::intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

}  // namespace dsvalcpy::platform::windows
