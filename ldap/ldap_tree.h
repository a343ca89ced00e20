#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/tree.h"
#include "ldap/ldap_connection.h"
#include "ldap/ldap_environment.h"
#include "ldap/ldap_schema.h"
#include "ldap/modify_planner.h"
#include "ldap/stream_descriptors.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

struct EntryValues;

// A tree whose objects are the entries of an LDAP server, reached through the system's LDAP
// client (ldap_client.h), one call at a time on one connection.
//
// Names become DNs as ldap_names.h says, with the naming contexts of the server's root DSE;
// attribute names go through the table of attribute_names.h and then the server's schema, whose
// first NAME spells them in replies. Values pass byte for byte, except INTEGER values, which the
// client library holds as 4 bytes. A stream attribute's single value is its stream
// (stream_descriptors.h).
//
// Each Modify is one LDAP modify operation, which the server applies whole or not at all:
// clearing an attribute is a replace without values, and adding a value is an add sent
// with the permissive modify control, so that a value already there is no error. Two
// changes need a look at the entry first and are left out of the operation: clearing an
// attribute the schema does not know (no entry can hold it), and adding a stream value when
// the entry holds one already (the stream is there).
//
// A clear that adds will follow is held back and sent with them. A Modify that only clears
// an attribute (not a stream) whose values the last Read returned is answered with success
// at once; the next Modify of that entry that adds values of the attribute sends the clear
// and those adds as one replace, so that an attribute the entry's classes require is never
// left without values. Any other call sends the held clear first, as does the tree's end,
// so that no clear is lost. A clear after a Read that found no values is sent at once.
//
// A change list that extends the one last sent to the same entry is sent as its new
// changes only, when the server can prove that no one changed the entry in between: each
// modify asks for the entry's change stamp (entryCSN) with the post-read control, and the
// next one asserts it with the assertion control. That a list extends the last one is what
// ModifyRepeating's `repeated` says, counted by the client library; this tree does not
// compare the lists itself, and a plain Modify claims no repetition. When the assertion
// fails, or the server does not list both controls in its root DSE, or the tree cannot be
// sure what went before, the whole list is sent: as one replace of the attribute when the
// lists since this tree's clear of it have only added its values (so a server that refuses
// a value added again, or ignores the permissive modify control, is never asked to), and
// otherwise as the adds it holds. modify_planner.h plans the operations; the tree sends them.
class LdapTree final : public client::Tree, private StreamStore {
 public:
  // Connects to the server `environment` names, binds (the password file read through
  // `files`, the connection's socket waited on through `sockets`, both outliving the tree),
  // and reads the server's schema. Returns 0 and the tree, or the code that NWCallsInit
  // reports.
  [[nodiscard]] static ResultCode Open(const LdapEnvironment& environment,
                                       platform::FileSystem& files, platform::Sockets& sockets,
                                       std::unique_ptr<LdapTree>& tree);

  ~LdapTree() override;
  LdapTree(const LdapTree&) = delete;
  LdapTree& operator=(const LdapTree&) = delete;

  // The entry's DN, as every other call finds it.
  [[nodiscard]] ResultCode FullName(std::string_view objectName, std::string& fullName) override;
  [[nodiscard]] ResultCode ReadObjectInfo(std::string_view objectName,
                                          client::ObjectSummary& summary) override;
  [[nodiscard]] ResultCode Read(std::string_view objectName,
                                const std::vector<std::string>& attributeNames,
                                std::vector<client::AttributeValues>& attributes) override;
  [[nodiscard]] ResultCode Modify(std::string_view objectName,
                                  const std::vector<client::Change>& changes) override;
  [[nodiscard]] ResultCode ModifyRepeating(std::string_view objectName,
                                           const std::vector<client::Change>& changes,
                                           std::size_t repeated) override;
  [[nodiscard]] ResultCode OpenStream(std::string_view objectName, std::string_view attributeName,
                                      std::uint32_t mode, directory::StreamHandle& handle) override;
  [[nodiscard]] platform::FileDescriptors& Descriptors() override { return descriptors_; }

 private:
  // A clear of `type` held back until the adds that follow it.
  struct HeldClear {
    std::string dn;
    std::string type;
  };
  // The change list last sent to `dn` with success.
  struct SentChanges {
    std::string dn;
    LastList list;
    // How many of the first changes of the list given to the last Modify or ModifyRepeating
    // are known to be this list's, one for one: all of them right after it was sent, and
    // after that no more than each later call repeated of the one before.
    std::size_t repeats = 0;
  };

  LdapTree(Connection connection, std::string defaultContext,
           std::vector<std::string> namingContexts, LdapSchema schema);

  [[nodiscard]] ResultCode ReplaceStreamValue(const std::string& dn, const std::string& attribute,
                                              std::string_view bytes) override;

  // The calls above, before a failure is reported as the time limit's when the time for an
  // answer ran out on the way (Connection::Reported).
  [[nodiscard]] ResultCode ReadSummary(std::string_view objectName, client::ObjectSummary& summary);
  [[nodiscard]] ResultCode ReadValues(std::string_view objectName,
                                      const std::vector<std::string>& attributeNames,
                                      std::vector<client::AttributeValues>& attributes);
  [[nodiscard]] ResultCode ModifyEntry(std::string_view objectName,
                                       const std::vector<client::Change>& changes,
                                       std::size_t repeated);
  [[nodiscard]] ResultCode OpenStreamValue(std::string_view objectName,
                                           std::string_view attributeName, std::uint32_t mode,
                                           directory::StreamHandle& handle);

  // The schema's type for an attribute name as typed, after the name table.
  [[nodiscard]] const LdapAttributeType* FindAttribute(std::string_view typedName) const;
  // Reads the entry `dn` with the values of `attributes` (entry_reader.h).
  [[nodiscard]] ResultCode ReadEntry(const std::string& dn,
                                     const std::vector<std::string>& attributes,
                                     EntryValues& entry);
  // Sends the held clear, if any, as it is.
  [[nodiscard]] ResultCode SendHeldClear();
  // Whether the server offers the post-read and assertion controls and the schema knows
  // the change stamp; the root DSE is read once, on first need.
  [[nodiscard]] bool StampsOffered();
  // One modify operation (modify_operation.h), asking for the entry's stamp after it where
  // the server offers stamps; the LDAP result.
  [[nodiscard]] int Send(const std::string& dn, std::vector<Modification>& modifications,
                         bool permissive, const std::string& assertedStamp,
                         std::string& stampAfter);

  Connection connection_;
  std::string defaultContext_;
  std::vector<std::string> namingContexts_;  // the root DSE's, for the names' types
  LdapSchema schema_;
  StreamDescriptors descriptors_{*this};
  std::vector<std::string> typesLastRead_;  // the types whose values the last Read gave
  std::optional<HeldClear> heldClear_;
  std::optional<SentChanges> lastSent_;
  std::optional<bool> stampsOffered_;
};

}  // namespace dsvalcpy::ldap
