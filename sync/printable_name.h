#pragma once

#include <string>
#include <string_view>

namespace dsvalcpy::sync {

// Whether `name` holds a control byte: 0x00 to 0x1F or 0x7F. Written raw to standard
// output, such a byte could end the command's one line and begin another that a script
// reading the output would take for the command's own (a line end followed by
// "Success! ..."), or drive the terminal (an escape sequence). Bytes from 0x80 up are no
// control bytes: UTF-8 names pass as they are.
bool HoldsControlByte(std::string_view name);

// `name` as a line shows it: every control byte written as an escape (\t, \n and \r by
// their letters, any other as \x and two lower-case hexadecimal digits), every other byte
// as it is. A name without control bytes comes back unchanged.
std::string PrintableName(std::string_view name);

}  // namespace dsvalcpy::sync
