#include "directory/result_codes.h"

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>

#include "client/client_result_codes.h"
#include "ldap/ldap_result_codes.h"
#include "store/store_result_codes.h"

namespace dsvalcpy::cli {
namespace {

// Every folder keeps its own codes; a code that two folders give would make the README's
// table, and every log line that carries it, ambiguous.
TEST(ResultCodesTest, EveryFoldersCodesAreNegativeAndDistinct) {
  const std::pair<const char*, std::span<const directory::ResultCode>> folders[] = {
      {"directory", directory::kDirectoryCodes},
      {"client", client::kClientCodes},
      {"store", store::kStoreCodes},
      {"ldap", ldap::kLdapCodes},
  };
  std::map<directory::ResultCode, std::string> seen;
  for (const auto& [folder, codes] : folders) {
    EXPECT_FALSE(codes.empty()) << folder;
    for (const directory::ResultCode code : codes) {
      EXPECT_LT(code, 0) << folder;
      const auto [at, inserted] = seen.emplace(code, folder);
      EXPECT_TRUE(inserted) << code << " is given by " << at->second << " and " << folder;
    }
  }
  // Codes made from an LDAP result (kLdapOtherBase - r: libldap's own r down to -18, the
  // server's r from 1) lie apart from every named code.
  constexpr directory::ResultCode kHighestMadeCode = ldap::kLdapOtherBase + 18;
  for (const auto& [code, folder] : seen) {
    EXPECT_GT(code, kHighestMadeCode) << code << " of " << folder;
  }
}

}  // namespace
}  // namespace dsvalcpy::cli
