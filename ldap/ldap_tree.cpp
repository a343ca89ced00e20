#include "ldap/ldap_tree.h"

#include <algorithm>
#include <utility>

#include "client/syntax_ids.h"
#include "ldap/attribute_names.h"
#include "ldap/entry_reader.h"
#include "ldap/integer_values.h"
#include "ldap/ldap_names.h"
#include "ldap/ldap_result_codes.h"
#include "ldap/modify_operation.h"
#include "ldap/server_schema.h"

namespace dsvalcpy::ldap {

namespace {

using client::AttributeValues;
using client::Change;
using client::ObjectSummary;
using client::Value;
using directory::kSuccess;

}  // namespace

ResultCode LdapTree::Open(const LdapEnvironment& environment, platform::FileSystem& files,
                          platform::Sockets& sockets, std::unique_ptr<LdapTree>& tree) {
  Connection connection;
  std::string defaultContext;
  if (ResultCode code = OpenConnection(environment, files, sockets, connection, defaultContext);
      code != kSuccess) {
    return code;
  }
  LdapSchema schema;
  std::vector<std::string> namingContexts;
  if (ResultCode code = connection.Reported(
          ReadServerSchema(connection.client(), environment, schema, namingContexts));
      code != kSuccess) {
    return code;
  }
  tree.reset(new LdapTree(std::move(connection), std::move(defaultContext),
                          std::move(namingContexts), std::move(schema)));
  return kSuccess;
}

LdapTree::LdapTree(Connection connection, std::string defaultContext,
                   std::vector<std::string> namingContexts, LdapSchema schema)
    : connection_(std::move(connection)),
      defaultContext_(std::move(defaultContext)),
      namingContexts_(std::move(namingContexts)),
      schema_(std::move(schema)) {}

LdapTree::~LdapTree() {
  // A clear still held when the run ends is sent as it is: whatever stopped the adds, the
  // caller asked for it. Its answer has no one left to go to. The connection is unbound
  // after it.
  static_cast<void>(SendHeldClear());
}

const LdapAttributeType* LdapTree::FindAttribute(std::string_view typedName) const {
  return schema_.Find(LdapAttributeNameFor(typedName));
}

ResultCode LdapTree::ReadEntry(const std::string& dn, const std::vector<std::string>& attributes,
                               EntryValues& entry) {
  return ldap::ReadEntry(connection_.client(), schema_, dn, attributes, entry);
}

ResultCode LdapTree::FullName(std::string_view objectName, std::string& fullName) {
  return DistinguishedNameFor(objectName, defaultContext_, namingContexts_, fullName);
}

ResultCode LdapTree::ReadObjectInfo(std::string_view objectName, ObjectSummary& summary) {
  return connection_.Reported(ReadSummary(objectName, summary));
}

ResultCode LdapTree::ReadSummary(std::string_view objectName, ObjectSummary& summary) {
  if (ResultCode code = SendHeldClear(); code != kSuccess) return code;
  std::string dn;
  if (ResultCode code = DistinguishedNameFor(objectName, defaultContext_, namingContexts_, dn);
      code != kSuccess) {
    return code;
  }
  EntryValues entry;
  if (ResultCode code = ReadEntry(dn, {"structuralObjectClass", "objectClass"}, entry);
      code != kSuccess) {
    return code;
  }
  summary.distinguishedName = entry.dn;
  const LdapAttributeType* structural = schema_.Find("structuralObjectClass");
  const LdapAttributeType* classes = schema_.Find("objectClass");
  summary.baseClass =
      schema_.BaseClass(structural ? entry.values[structural->name] : std::vector<std::string>{},
                        classes ? entry.values[classes->name] : std::vector<std::string>{});
  return kSuccess;
}

ResultCode LdapTree::Read(std::string_view objectName,
                          const std::vector<std::string>& attributeNames,
                          std::vector<AttributeValues>& attributes) {
  return connection_.Reported(ReadValues(objectName, attributeNames, attributes));
}

ResultCode LdapTree::ReadValues(std::string_view objectName,
                                const std::vector<std::string>& attributeNames,
                                std::vector<AttributeValues>& attributes) {
  attributes.clear();
  typesLastRead_.clear();
  if (ResultCode code = SendHeldClear(); code != kSuccess) return code;
  std::string dn;
  if (ResultCode code = DistinguishedNameFor(objectName, defaultContext_, namingContexts_, dn);
      code != kSuccess) {
    return code;
  }
  std::vector<const LdapAttributeType*> wanted;
  std::vector<std::string> names;
  for (const std::string& typed : attributeNames) {
    const LdapAttributeType* type = FindAttribute(typed);
    if (type == nullptr) {
      // Neither the mapping table nor the server's subschema knows the name: an error, not
      // an attribute the entry lacks, once the entry itself has been found.
      EntryValues entry;
      if (ResultCode code = ReadEntry(dn, {}, entry); code != kSuccess) return code;
      return client::kUnknownAttribute;
    }
    if (std::find(wanted.begin(), wanted.end(), type) != wanted.end()) continue;
    wanted.push_back(type);
    names.push_back(type->name);
  }
  EntryValues entry;
  if (ResultCode code = ReadEntry(dn, names, entry); code != kSuccess) return code;

  for (const LdapAttributeType* type : wanted) {
    const std::vector<std::string>& held = entry.values[type->name];
    if (held.empty()) continue;
    AttributeValues attribute{type->name, type->syntaxId, {}};
    if (type->syntaxId == client::kSyntaxStream) {
      // The stream's bytes are read through the stream, not with the value.
      attribute.values.emplace_back();
    } else if (type->syntaxId == client::kSyntaxInteger) {
      for (const std::string& text : held) {
        Value value;
        if (ResultCode code = IntegerToValue(text, value); code != kSuccess) return code;
        attribute.values.push_back(std::move(value));
      }
    } else {
      attribute.values = held;
    }
    typesLastRead_.push_back(type->name);
    attributes.push_back(std::move(attribute));
  }
  return attributes.empty() ? directory::kNoSuchAttribute : kSuccess;
}

bool LdapTree::StampsOffered() {
  if (!stampsOffered_) stampsOffered_ = OffersChangeStamps(connection_.client(), schema_);
  return *stampsOffered_;
}

int LdapTree::Send(const std::string& dn, std::vector<Modification>& modifications, bool permissive,
                   const std::string& assertedStamp, std::string& stampAfter) {
  const bool askStamp = StampsOffered();
  return SendModify(connection_.client(), dn, modifications, permissive, assertedStamp, askStamp,
                    stampAfter);
}

ResultCode LdapTree::SendHeldClear() {
  if (!heldClear_) return kSuccess;
  std::vector<Modification> clear{{Modification::Operation::kReplace, heldClear_->type, {}, false}};
  const std::string dn = std::move(heldClear_->dn);
  heldClear_.reset();
  lastSent_.reset();
  std::string unused;
  return CodeForLdapResult(Send(dn, clear, false, {}, unused), LdapCall::kModify);
}

ResultCode LdapTree::Modify(std::string_view objectName, const std::vector<Change>& changes) {
  // No repetition claimed: the list goes whole, or with the held clear.
  return ModifyRepeating(objectName, changes, 0);
}

ResultCode LdapTree::ModifyRepeating(std::string_view objectName,
                                     const std::vector<Change>& changes, std::size_t repeated) {
  return connection_.Reported(ModifyEntry(objectName, changes, repeated));
}

ResultCode LdapTree::ModifyEntry(std::string_view objectName, const std::vector<Change>& changes,
                                 std::size_t repeated) {
  // The client library counts what this list repeats of the previous call's list. Of the
  // list last sent, this one is known to repeat no more than that, and no more than the
  // previous call's list was known to: a call that sent nothing leaves the record standing.
  if (lastSent_) lastSent_->repeats = std::min(lastSent_->repeats, repeated);

  std::string dn;
  if (ResultCode code = DistinguishedNameFor(objectName, defaultContext_, namingContexts_, dn);
      code != kSuccess) {
    return code;
  }

  // The schema's type of each change; nullptr for a name the schema does not know.
  std::vector<const LdapAttributeType*> types;
  for (const Change& change : changes) {
    if (change.kind != directory::kChangeAddValue &&
        change.kind != directory::kChangeRemoveAttribute) {
      return client::kBadChangeKind;
    }
    types.push_back(FindAttribute(change.attributeName));
  }

  // A clear that the last Read's values will follow waits for their adds.
  if (HoldsClear(changes, types, typesLastRead_)) {
    if (ResultCode code = SendHeldClear(); code != kSuccess) return code;
    heldClear_ = HeldClear{dn, types.front()->name};
    typesLastRead_.clear();
    return kSuccess;
  }
  // The held clear goes with this list when it adds values of the attribute and clears none.
  std::optional<std::string> replaced;
  if (heldClear_) {
    if (heldClear_->dn == dn && TakesHeldClear(changes, types, heldClear_->type)) {
      // Still held until the operation is sent: a change refused before that leaves it
      // to be sent as it is.
      replaced = heldClear_->type;
      lastSent_.reset();
    } else if (ResultCode code = SendHeldClear(); code != kSuccess) {
      return code;
    }
  }

  PlannedChanges planned;
  if (ResultCode code = PlanChanges(changes, types, replaced, planned); code != kSuccess) {
    return code;
  }
  if (NeedsEntry(planned)) {
    EntryValues entry;
    if (ResultCode code = ReadEntry(dn, planned.streams, entry); code != kSuccess) return code;
    std::vector<std::string> streamsHeld;
    for (const std::string& stream : planned.streams) {
      if (!entry.values[stream].empty()) streamsHeld.push_back(stream);
    }
    KeepHeldStreams(planned, streamsHeld);
    lastSent_.reset();
    if (planned.modifications.empty()) return kSuccess;
  }

  const LastList* lastList = nullptr;
  std::size_t known = 0;
  if (lastSent_ && lastSent_->dn == dn) {
    lastList = &lastSent_->list;
    known = lastSent_->repeats;
  }
  ModifyPlan plan = PlanSending(std::move(planned), changes, types, replaced, lastList, known);
  if (replaced) heldClear_.reset();  // it goes with this operation

  std::string stamp;
  int result = ldap_codes::kAssertionFailed;
  if (!plan.newAdds.empty()) {
    result = Send(dn, plan.newAdds, true, plan.assertedStamp, stamp);
    // On a failed assertion someone changed the entry: the whole list, as the caller gave
    // it, makes it right.
  }
  if (result == ldap_codes::kAssertionFailed && plan.replaceWhole) {
    std::vector<Modification> replace{ReplaceWithValues(plan.replacedSince, plan.wholeList)};
    result = Send(dn, replace, false, {}, stamp);
  }
  if (result == ldap_codes::kAssertionFailed) {
    result = Send(dn, plan.wholeList, plan.permissive, {}, stamp);
  }
  if (result == ldap_codes::kSuccess) {
    lastSent_ =
        SentChanges{dn, LastList{changes.size(), std::move(stamp), std::move(plan.replacedSince)},
                    changes.size()};
  } else {
    lastSent_.reset();
  }
  return CodeForLdapResult(result, LdapCall::kModify);
}

ResultCode LdapTree::OpenStream(std::string_view objectName, std::string_view attributeName,
                                std::uint32_t mode, directory::StreamHandle& handle) {
  return connection_.Reported(OpenStreamValue(objectName, attributeName, mode, handle));
}

ResultCode LdapTree::OpenStreamValue(std::string_view objectName, std::string_view attributeName,
                                     std::uint32_t mode, directory::StreamHandle& handle) {
  if (mode != directory::kStreamModeRead && mode != directory::kStreamModeWrite) {
    return client::kBadStreamMode;
  }
  if (ResultCode code = SendHeldClear(); code != kSuccess) return code;
  std::string dn;
  if (ResultCode code = DistinguishedNameFor(objectName, defaultContext_, namingContexts_, dn);
      code != kSuccess) {
    return code;
  }
  const LdapAttributeType* type = FindAttribute(attributeName);
  if (type == nullptr) return client::kUnknownAttribute;
  if (type->syntaxId != client::kSyntaxStream) return client::kSyntaxMismatch;
  EntryValues entry;
  if (ResultCode code = ReadEntry(dn, {type->name}, entry); code != kSuccess) return code;
  std::vector<std::string>& held = entry.values[type->name];
  if (held.empty()) return directory::kNoSuchValue;
  if (held.size() > 1) return ldap::kLdapSeveralStreamValues;
  handle = descriptors_.Open(entry.dn, type->name, std::move(held.front()),
                             mode == directory::kStreamModeWrite);
  return kSuccess;
}

ResultCode LdapTree::ReplaceStreamValue(const std::string& dn, const std::string& attribute,
                                        std::string_view bytes) {
  lastSent_.reset();  // the entry's stamp moves on with this write
  return connection_.Reported(CodeForLdapResult(
      ReplaceValue(connection_.client(), dn, attribute, bytes), LdapCall::kStream));
}

}  // namespace dsvalcpy::ldap
