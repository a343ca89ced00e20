/*
 * Translates syntax ids to names and back by scanning one constant table, so both directions
 * always agree.
 */
#include "store/syntax_names.h"

#include <array>
#include <utility>

#include "client/syntax_ids.h"

namespace dsvalcpy::store {
namespace {

// A syntax missing here is unknown in both directions. The count must grow with a new row, or the
// array does not compile.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 8> kSyntaxNames{{
    {client::kSyntaxDistinguishedName, "distinguished-name"},
    {client::kSyntaxCaseExactString, "case-exact-string"},
    {client::kSyntaxCaseIgnoreString, "case-ignore-string"},
    {client::kSyntaxTelephoneNumber, "telephone-number"},
    {client::kSyntaxClassName, "class-name"},
    {client::kSyntaxInteger, "integer"},
    {client::kSyntaxOctetString, "octet-string"},
    {client::kSyntaxStream, "stream"},
}};

}  // namespace

// The view points at a string literal, so it never dangles.
std::string_view SyntaxName(std::uint32_t syntaxId) {
  for (const auto& [id, name] : kSyntaxNames) {
    if (id == syntaxId) return name;
  }
  return {};
}

// The match is exact, case included: "stream" is found, "Stream" gives 0.
std::uint32_t SyntaxIdOfName(std::string_view name) {
  for (const auto& [id, known] : kSyntaxNames) {
    if (known == name) return id;
  }
  return 0;
}

}  // namespace dsvalcpy::store
