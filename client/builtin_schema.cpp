/*
 * Holds the starting schema as a constant table and hands out a read-only view of it.
 */
#include "client/builtin_schema.h"

#include <array>

#include "client/syntax_ids.h"

namespace dsvalcpy::client {
namespace {

// The array's length is deduced from the entries, so adding one needs no count changed elsewhere.
constexpr std::array kBuiltinSchema = {
    AttributeDefinition{"Title", kSyntaxCaseIgnoreString},
    AttributeDefinition{"Description", kSyntaxCaseIgnoreString},
    AttributeDefinition{"Surname", kSyntaxCaseIgnoreString},
    AttributeDefinition{"Given Name", kSyntaxCaseIgnoreString},
    AttributeDefinition{"Full Name", kSyntaxCaseIgnoreString},
    AttributeDefinition{"Email Address", kSyntaxCaseIgnoreString},
    AttributeDefinition{"Telephone Number", kSyntaxTelephoneNumber},
    AttributeDefinition{"Facsimile Telephone Number", kSyntaxTelephoneNumber},
    AttributeDefinition{"Member", kSyntaxDistinguishedName},
    AttributeDefinition{"Login Script", kSyntaxStream},
};

}  // namespace

// The table has static storage, so the view stays good for the whole run.
std::span<const AttributeDefinition> BuiltinSchema() { return kBuiltinSchema; }

}  // namespace dsvalcpy::client
