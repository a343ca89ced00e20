#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "store/tree_content.h"

namespace dsvalcpy::dstree {

// The tree file: JSON text that dstree loads into a store and dumps out of one.
//
//   {"context": "OU=OU.O=O",
//    "schema": [{"name": "Employee Badge", "syntax": "octet-string"}],
//    "objects": [
//      {"name": "CN=Tamsk.OU=OU.O=O", "class": "User",
//       "attributes": {"Title": ["Engineer", "Lead"],
//                      "Employee Badge": [{"base64": "AAEC/w=="}],
//                      "Login Script": [{"stream": {"base64": "TUFQIEg6PVNZUzoNCg=="}}]}}]}
//
// "context" and "schema" may be left out, and so may an object's "attributes". Each
// attribute holds a list of values: text as a JSON string, an integer as a JSON number,
// octets as {"base64": ...}, a stream as {"stream": {"base64": ...}} or
// {"stream": {"file": PATH}}, PATH relative to the tree file's folder. No other key is
// allowed anywhere, so that a misspelt key is reported rather than ignored.

// Reads the content of a stream file named in a tree file; false when it cannot.
using StreamFileReader = std::function<bool(const std::string& path, std::string& bytes)>;

// Parses `text`. `baseFolder` is prefixed to relative stream file paths. On failure,
// `problem` tells what is wrong and where.
bool ParseTreeFile(std::string_view text, const std::string& baseFolder,
                   const StreamFileReader& readStreamFile, store::TreeContent& content,
                   std::string& problem);

// The tree file of `content`, which ParseTreeFile takes back as it is; the same content
// always gives the same text. False (and `problem`) for text that is not valid UTF-8.
bool FormatTreeFile(const store::TreeContent& content, std::string& text, std::string& problem);

}  // namespace dsvalcpy::dstree
