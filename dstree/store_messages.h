#pragma once

#include <string>
#include <string_view>

#include "directory/result_codes.h"
#include "store/store_problem.h"

namespace dsvalcpy::dstree {

// What `code` means to someone running dstree, in words.
[[nodiscard]] std::string Describe(directory::ResultCode code);

// The words for a store that could not be opened or made, its code in parentheses at the
// end. Where `problem` singles out a file or folder, they name it, say which of its faults
// it is, and give the command that puts it right; otherwise they are Describe's.
[[nodiscard]] std::string DescribeStoreFailure(directory::ResultCode code,
                                               const store::StoreProblem& problem);

// `text` as one word of a shell command line: as it is when it holds nothing a shell reads
// specially, else in single quotes.
[[nodiscard]] std::string ShellWord(std::string_view text);

}  // namespace dsvalcpy::dstree
