/*
 * Converts text between UTF-8 and UTF-16 and puts system error codes into words. Both conversions
 * work alike: a first call measures, a second fills a string of that size, and any failure gives
 * an empty string. SystemPath and ErrorText build on them.
 */
#include "platform/windows/windows_calls.h"

#include <climits>

namespace dsvalcpy::platform::windows {

std::wstring Wide(std::string_view text, bool* ok) {
  if (ok != nullptr) *ok = true;
  // Empty input is a success, and must leave here: the system call rejects a length of 0, which
  // would read as a failure.
  if (text.empty()) return {};
  const auto fail = [&] {
    if (ok != nullptr) *ok = false;
    return std::wstring();
  };
  // The system call takes its length as an int.
  if (text.size() > INT_MAX) return fail();
  const int length = static_cast<int>(text.size());
  // With no output buffer the call only returns the number of UTF-16 units needed; the explicit
  // length means no terminator is counted.
  const int needed =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) return fail();
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                            needed) != needed) {
    return fail();
  }
  return wide;
}

std::string Utf8(std::wstring_view text, bool* ok) {
  if (ok != nullptr) *ok = true;
  if (text.empty()) return {};
  const auto fail = [&] {
    if (ok != nullptr) *ok = false;
    return std::string();
  };
  if (text.size() > INT_MAX) return fail();
  const int length = static_cast<int>(text.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length,
                                           nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return fail();
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, bytes.data(),
                            needed, nullptr, nullptr) != needed) {
    return fail();
  }
  return bytes;
}

std::wstring SystemPath(std::string_view path, bool* ok) {
  std::wstring wide = Wide(path, ok);
  // After a failed conversion the string is empty and `ok` already false, so nothing is left to do
  // here.
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  // The system allocated this buffer, so it is freed here once its text is copied.
  if (text != nullptr) ::LocalFree(text);
  // System messages end in a full stop and CR LF: "Access is denied.\r\n" becomes "Access is
  // denied".
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                            words.back() == L' ' || words.back() == L'.')) {
    words.pop_back();
  }
  if (words.empty()) return "Windows error " + std::to_string(error);
  return Utf8(words);
}

}  // namespace dsvalcpy::platform::windows
