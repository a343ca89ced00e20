#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/tree.h"
#include "ldap/ldap_environment.h"
#include "ldap/ldap_schema.h"
#include "ldap/stream_descriptors.h"

// libldap's connection handle.
struct ldap;

namespace dsvalcpy::ldap {

using directory::ResultCode;

// A tree whose objects are the entries of an LDAP server, reached through libldap's
// synchronous calls on one connection.
//
// Names become DNs as ldap_names.h says; attribute names go through the table of
// attribute_names.h and then the server's schema, whose first NAME spells them in replies.
// Values pass byte for byte, except INTEGER values, which the client library holds as 4
// bytes. A stream attribute's single value is its stream (stream_descriptors.h).
//
// Each Modify is one LDAP modify operation, which the server applies whole or not at all:
// clearing an attribute is a replace without values, and adding a value is an add sent
// with the permissive modify control, so that a value already there is no error. Two
// changes need a look at the entry first and are left out of the operation: clearing an
// attribute the schema does not know (no entry can hold it), and adding a stream value when
// the entry holds one already (the stream is there).
class LdapTree final : public client::Tree, private StreamStore {
 public:
  // Connects to the server `environment` names, binds, and reads the server's schema.
  // Returns 0 and the tree, or the code that NWCallsInit reports.
  static ResultCode Open(const LdapEnvironment& environment, std::unique_ptr<LdapTree>& tree);

  ~LdapTree() override;
  LdapTree(const LdapTree&) = delete;
  LdapTree& operator=(const LdapTree&) = delete;

  ResultCode ReadObjectInfo(std::string_view objectName, client::ObjectSummary& summary) override;
  ResultCode Read(std::string_view objectName, const std::vector<std::string>& attributeNames,
                  std::vector<client::AttributeValues>& attributes) override;
  ResultCode Modify(std::string_view objectName,
                    const std::vector<client::Change>& changes) override;
  ResultCode OpenStream(std::string_view objectName, std::string_view attributeName,
                        std::uint32_t mode, directory::StreamHandle& handle) override;
  platform::FileDescriptors& Descriptors() override { return descriptors_; }

 private:
  struct EntryValues;

  LdapTree(::ldap* connection, std::string defaultContext, LdapSchema schema);

  ResultCode ReplaceStreamValue(const std::string& dn, const std::string& attribute,
                                std::string_view bytes) override;

  // The schema's type for an attribute name as typed, after the name table.
  const LdapAttributeType* FindAttribute(std::string_view typedName) const;
  // Reads the entry `dn` with the values of `attributes` (schema names; none: only whether
  // the entry is there).
  ResultCode ReadEntry(const std::string& dn, const std::vector<std::string>& attributes,
                       EntryValues& entry);

  ::ldap* connection_;
  std::string defaultContext_;
  LdapSchema schema_;
  StreamDescriptors descriptors_{*this};
};

}  // namespace dsvalcpy::ldap
