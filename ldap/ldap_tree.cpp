#include "ldap/ldap_tree.h"

#include <fcntl.h>
#include <ldap.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>

#include "directory/ascii_case.h"
#include "client/syntax_ids.h"
#include "ldap/attribute_names.h"
#include "ldap/bind_protection.h"
#include "ldap/ldap_names.h"
#include "ldap/ldap_result_codes.h"

namespace dsvalcpy::ldap {

namespace {

using client::AttributeValues;
using client::Change;
using client::ObjectSummary;
using client::Value;
using directory::kSuccess;

constexpr const char* kPermissiveModifyOid = "1.2.840.113556.1.4.1413";
// The attribute list that asks for no attributes at all.
constexpr const char* kNoAttributes = "1.1";
// How long a connection attempt may take when the library's configuration sets no limit:
// a server that does not answer is reported rather than waited for without end.
constexpr time_t kConnectSeconds = 30;

struct MessageFree {
  void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
using Message = std::unique_ptr<LDAPMessage, MessageFree>;

struct UrlDescFree {
  void operator()(LDAPURLDesc* desc) const { ldap_free_urldesc(desc); }
};

struct ValuesFree {
  void operator()(berval** values) const { ldap_value_free_len(values); }
};
using Values = std::unique_ptr<berval*, ValuesFree>;

struct ConnectionUnbind {
  void operator()(LDAP* connection) const { ldap_unbind_ext_s(connection, nullptr, nullptr); }
};
using Connection = std::unique_ptr<LDAP, ConnectionUnbind>;

// A password held only as long as the bind needs it, and wiped afterwards.
class Password {
 public:
  ~Password() { explicit_bzero(text_.data(), text_.size()); }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

// Read with plain system calls: a stream library reports a folder, or a read that fails
// half-way, by throwing, and the run must end with its NWCallsInit line instead.
ResultCode ReadPasswordFile(const std::string& path, Password& password) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ldap::kLdapPasswordUnreadable;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    ::close(fd);
    return ldap::kLdapPasswordUnreadable;
  }
  std::string& text = password.text();
  char chunk[4096];
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  explicit_bzero(chunk, sizeof chunk);
  ::close(fd);
  if (failed) return ldap::kLdapPasswordUnreadable;
  // The line end that an editor or `echo` leaves is not part of the password.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text.empty() ? ldap::kLdapBindIncomplete : kSuccess;
}

std::vector<std::string> SplitStreamAttributes(std::string_view setting) {
  if (setting.empty()) setting = kDefaultStreamAttributes;
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= setting.size()) {
    std::size_t end = setting.find(',', start);
    if (end == std::string_view::npos) end = setting.size();
    std::string_view name = setting.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

// Checks that `uri` is one LDAP URI with at most a DN after the host, and gives that DN,
// the default context.
ResultCode ParseTreeUri(const std::string& uri, std::string& defaultContext) {
  LDAPURLDesc* parsed = nullptr;
  if (ldap_url_parse(uri.c_str(), &parsed) != LDAP_URL_SUCCESS || parsed == nullptr) {
    return ldap::kLdapBadUri;
  }
  std::unique_ptr<LDAPURLDesc, UrlDescFree> desc(parsed);
  const std::string scheme = directory::AsciiFold(desc->lud_scheme ? desc->lud_scheme : "");
  if (scheme != "ldap" && scheme != "ldaps" && scheme != "ldapi") return ldap::kLdapBadUri;
  if (desc->lud_attrs != nullptr || desc->lud_filter != nullptr || desc->lud_exts != nullptr) {
    return ldap::kLdapBadUri;
  }
  defaultContext = desc->lud_dn ? desc->lud_dn : "";
  return IsLdapDn(defaultContext) ? kSuccess : ldap::kLdapBadUri;
}

// Binds as the settings say. The password, if any, goes only where it stays protected.
ResultCode Bind(LDAP* connection, const LdapEnvironment& environment) {
  const std::string_view uri = SettingText(environment.tree);
  const std::string bindDn(SettingText(environment.bindDn));
  const bool local = directory::AsciiFold(uri).rfind("ldapi://", 0) == 0;
  int result = LDAP_SUCCESS;
  if (!bindDn.empty()) {
    Password password;
    if (ResultCode code =
            ReadPasswordFile(std::string(SettingText(environment.bindPasswordFile)), password);
        code != 0) {
      return code;
    }
    bool startTls = false;
    if (!PasswordBindAllowed(uri, false)) {
      const int tls = ldap_start_tls_s(connection, nullptr, nullptr);
      if (tls == LDAP_SERVER_DOWN || tls == LDAP_CONNECT_ERROR) return ldap::kLdapUnreachable;
      startTls = tls == LDAP_SUCCESS;
    }
    if (!PasswordBindAllowed(uri, startTls)) return ldap::kLdapUnprotectedBind;
    berval credentials{password.text().size(), password.text().data()};
    result = ldap_sasl_bind_s(connection, bindDn.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr,
                              nullptr, nullptr);
  } else if (local) {
    // Over the local socket the server knows the process's user: SASL EXTERNAL names it.
    // The empty initial response asks for no other identity than that one.
    char nothing[] = "";
    berval asIs{0, nothing};
    result = ldap_sasl_bind_s(connection, nullptr, "EXTERNAL", &asIs, nullptr, nullptr, nullptr);
  } else {
    // An anonymous bind; it also tells at once whether the server can be reached.
    berval none{0, nullptr};
    result = ldap_sasl_bind_s(connection, "", LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr);
  }
  return CodeForLdapResult(result, LdapCall::kBind);
}

// One base-scope search. The message is kept even on failure, where libldap may give one.
int SearchBase(LDAP* connection, const std::string& dn, const char* filter,
               std::vector<std::string> attributes, Message& message) {
  std::vector<char*> names;
  for (std::string& name : attributes) names.push_back(name.data());
  names.push_back(nullptr);
  LDAPMessage* raw = nullptr;
  const int result = ldap_search_ext_s(connection, dn.c_str(), LDAP_SCOPE_BASE, filter,
                                       names.data(), 0, nullptr, nullptr, nullptr, 0, &raw);
  message.reset(raw);
  return result;
}

std::vector<std::string> ValuesOf(LDAP* connection, LDAPMessage* entry, const char* attribute) {
  std::vector<std::string> values;
  Values raw(ldap_get_values_len(connection, entry, attribute));
  for (berval** value = raw.get(); value != nullptr && *value != nullptr; ++value) {
    values.emplace_back((*value)->bv_val, (*value)->bv_len);
  }
  return values;
}

ResultCode ReadSchema(LDAP* connection, const LdapEnvironment& environment, LdapSchema& schema) {
  Message rootDse;
  int result = SearchBase(connection, "", "(objectClass=*)", {"subschemaSubentry"}, rootDse);
  if (result == LDAP_SERVER_DOWN || result == LDAP_CONNECT_ERROR) {
    return ldap::kLdapUnreachable;
  }
  LDAPMessage* entry = rootDse ? ldap_first_entry(connection, rootDse.get()) : nullptr;
  if (result != LDAP_SUCCESS || entry == nullptr) return ldap::kLdapSchemaUnreadable;
  const std::vector<std::string> subschema = ValuesOf(connection, entry, "subschemaSubentry");
  if (subschema.empty()) return ldap::kLdapSchemaUnreadable;

  Message types;
  result = SearchBase(connection, subschema.front(), "(objectClass=subschema)", {"attributeTypes"},
                      types);
  entry = types ? ldap_first_entry(connection, types.get()) : nullptr;
  if (result != LDAP_SUCCESS || entry == nullptr) return ldap::kLdapSchemaUnreadable;
  schema = LdapSchema::FromAttributeTypes(
      ValuesOf(connection, entry, "attributeTypes"),
      SplitStreamAttributes(SettingText(environment.streamAttributes)));
  return kSuccess;
}

// INTEGER values are decimal text on the wire and 4 bytes, little-endian, in the library.
ResultCode IntegerToValue(const std::string& text, Value& value) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size() ||
      number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    return ldap::kLdapIntegerOutOfRange;
  }
  const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(number));
  value.assign(4, '\0');
  for (int i = 0; i < 4; ++i) value[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return kSuccess;
}

std::string IntegerToText(const Value& value) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= std::uint32_t{static_cast<unsigned char>(value[i])} << (8 * i);
  return std::to_string(static_cast<std::int32_t>(bits));
}

// The folded name of an attribute description the server returned, or empty when it
// carries options (";binary", ";lang-de"): those are values of another description.
std::string PlainType(const char* description) {
  std::string_view text(description);
  if (text.find(';') != std::string_view::npos) return {};
  return directory::AsciiFold(text);
}

}  // namespace

// One entry as a base search returned it: its DN and the values of each attribute type,
// keyed by the schema's name of the type.
struct LdapTree::EntryValues {
  std::string dn;
  std::map<std::string, std::vector<std::string>> values;
};

ResultCode LdapTree::Open(const LdapEnvironment& environment, std::unique_ptr<LdapTree>& tree) {
  const std::string uri(SettingText(environment.tree));
  std::string defaultContext;
  if (ResultCode code = ParseTreeUri(uri, defaultContext); code != kSuccess) return code;
  if (SettingText(environment.bindDn).empty() !=
      SettingText(environment.bindPasswordFile).empty()) {
    return ldap::kLdapBindIncomplete;
  }

  LDAP* raw = nullptr;
  if (ldap_initialize(&raw, uri.c_str()) != LDAP_SUCCESS || raw == nullptr) {
    return ldap::kLdapBadUri;
  }
  Connection connection(raw);
  int version = LDAP_VERSION3;
  ldap_set_option(connection.get(), LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(connection.get(), LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  timeval* configured = nullptr;
  if (ldap_get_option(connection.get(), LDAP_OPT_NETWORK_TIMEOUT, &configured) ==
          LDAP_OPT_SUCCESS &&
      configured != nullptr) {
    ldap_memfree(configured);
  } else {
    timeval limit{kConnectSeconds, 0};
    ldap_set_option(connection.get(), LDAP_OPT_NETWORK_TIMEOUT, &limit);
  }

  if (ResultCode code = Bind(connection.get(), environment); code != kSuccess) return code;
  LdapSchema schema;
  if (ResultCode code = ReadSchema(connection.get(), environment, schema); code != kSuccess) {
    return code;
  }
  tree.reset(new LdapTree(connection.release(), std::move(defaultContext), std::move(schema)));
  return kSuccess;
}

LdapTree::LdapTree(LDAP* connection, std::string defaultContext, LdapSchema schema)
    : connection_(connection),
      defaultContext_(std::move(defaultContext)),
      schema_(std::move(schema)) {}

LdapTree::~LdapTree() { ldap_unbind_ext_s(connection_, nullptr, nullptr); }

const LdapAttributeType* LdapTree::FindAttribute(std::string_view typedName) const {
  return schema_.Find(LdapAttributeNameFor(typedName));
}

ResultCode LdapTree::ReadEntry(const std::string& dn, const std::vector<std::string>& attributes,
                               EntryValues& entry) {
  Message message;
  const int result = SearchBase(
      connection_, dn, "(objectClass=*)",
      attributes.empty() ? std::vector<std::string>{kNoAttributes} : attributes, message);
  if (result != LDAP_SUCCESS) return CodeForLdapResult(result, LdapCall::kSearch);
  LDAPMessage* found = ldap_first_entry(connection_, message.get());
  if (found == nullptr) return directory::kNoSuchObject;

  char* foundDn = ldap_get_dn(connection_, found);
  entry.dn = foundDn ? foundDn : dn;
  ldap_memfree(foundDn);
  entry.values.clear();
  BerElement* position = nullptr;
  for (char* description = ldap_first_attribute(connection_, found, &position);
       description != nullptr; description = ldap_next_attribute(connection_, found, position)) {
    const std::string type = PlainType(description);
    const LdapAttributeType* known = type.empty() ? nullptr : schema_.Find(type);
    if (known != nullptr) {
      std::vector<std::string>& values = entry.values[known->name];
      for (std::string& value : ValuesOf(connection_, found, description)) {
        values.push_back(std::move(value));
      }
    }
    ldap_memfree(description);
  }
  if (position != nullptr) ber_free(position, 0);
  return kSuccess;
}

ResultCode LdapTree::ReadObjectInfo(std::string_view objectName, ObjectSummary& summary) {
  std::string dn;
  if (ResultCode code = DistinguishedNameFor(objectName, defaultContext_, dn); code != kSuccess) {
    return code;
  }
  EntryValues entry;
  if (ResultCode code = ReadEntry(dn, {"structuralObjectClass", "objectClass"}, entry);
      code != kSuccess) {
    return code;
  }
  summary.distinguishedName = entry.dn;
  summary.baseClass.clear();
  const LdapAttributeType* structural = schema_.Find("structuralObjectClass");
  const LdapAttributeType* classes = schema_.Find("objectClass");
  if (structural != nullptr && !entry.values[structural->name].empty()) {
    summary.baseClass = entry.values[structural->name].front();
  } else if (classes != nullptr) {
    // A server that does not name the structural class lists the classes from the most
    // general to the most specific.
    for (const std::string& name : entry.values[classes->name]) {
      if (!directory::AsciiEqualFold(name, "top")) summary.baseClass = name;
    }
  }
  return kSuccess;
}

ResultCode LdapTree::Read(std::string_view objectName,
                          const std::vector<std::string>& attributeNames,
                          std::vector<AttributeValues>& attributes) {
  attributes.clear();
  std::string dn;
  if (ResultCode code = DistinguishedNameFor(objectName, defaultContext_, dn); code != kSuccess) {
    return code;
  }
  // A name the schema does not know is an attribute that no entry holds.
  std::vector<const LdapAttributeType*> wanted;
  std::vector<std::string> names;
  for (const std::string& typed : attributeNames) {
    const LdapAttributeType* type = FindAttribute(typed);
    if (type == nullptr || std::find(wanted.begin(), wanted.end(), type) != wanted.end()) continue;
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
    attributes.push_back(std::move(attribute));
  }
  return attributes.empty() ? directory::kNoSuchAttribute : kSuccess;
}

ResultCode LdapTree::Modify(std::string_view objectName, const std::vector<Change>& changes) {
  std::string dn;
  if (ResultCode code = DistinguishedNameFor(objectName, defaultContext_, dn); code != kSuccess) {
    return code;
  }

  // The changes as LDAP modifications, each with the attribute's name and its values.
  struct Modification {
    int operation = 0;
    std::string type;
    std::vector<std::string> values;
    bool streamAdd = false;
  };
  std::vector<Modification> modifications;
  std::vector<std::string> streams;
  bool adds = false;
  for (const Change& change : changes) {
    if (change.kind != directory::kChangeAddValue &&
        change.kind != directory::kChangeRemoveAttribute) {
      return client::kBadChangeKind;
    }
    const LdapAttributeType* type = FindAttribute(change.attributeName);
    if (change.kind == directory::kChangeRemoveAttribute) {
      if (type != nullptr) modifications.push_back({LDAP_MOD_REPLACE, type->name, {}, false});
      continue;
    }
    if (type == nullptr) return client::kUnknownAttribute;
    if (change.syntaxId != type->syntaxId) return client::kSyntaxMismatch;
    adds = true;
    if (type->syntaxId == client::kSyntaxStream) {
      // Adding the value of a stream attribute makes an empty stream.
      modifications.push_back({LDAP_MOD_ADD, type->name, {std::string()}, true});
      if (std::find(streams.begin(), streams.end(), type->name) == streams.end()) {
        streams.push_back(type->name);
      }
    } else if (type->syntaxId == client::kSyntaxInteger) {
      if (change.value.size() != 4) return client::kInvalidValue;
      modifications.push_back({LDAP_MOD_ADD, type->name, {IntegerToText(change.value)}, false});
    } else {
      modifications.push_back({LDAP_MOD_ADD, type->name, {change.value}, false});
    }
  }

  if (!streams.empty() || modifications.empty()) {
    EntryValues entry;
    if (ResultCode code = ReadEntry(dn, streams, entry); code != kSuccess) return code;
    // A stream add keeps the stream the entry holds at that point of the change list.
    std::map<std::string, bool> held;
    for (const std::string& stream : streams) held[stream] = !entry.values[stream].empty();
    std::vector<Modification> kept;
    for (Modification& modification : modifications) {
      auto stream = held.find(modification.type);
      if (stream != held.end()) {
        if (modification.streamAdd && stream->second) continue;
        stream->second = modification.streamAdd;
      }
      kept.push_back(std::move(modification));
    }
    modifications = std::move(kept);
    if (modifications.empty()) return kSuccess;
  }

  std::vector<std::vector<berval>> values(modifications.size());
  std::vector<std::vector<berval*>> valuePointers(modifications.size());
  std::vector<LDAPMod> mods(modifications.size());
  std::vector<LDAPMod*> modPointers;
  for (std::size_t i = 0; i < modifications.size(); ++i) {
    for (std::string& value : modifications[i].values) {
      values[i].push_back(berval{value.size(), value.data()});
    }
    for (berval& value : values[i]) valuePointers[i].push_back(&value);
    valuePointers[i].push_back(nullptr);
    mods[i].mod_op = modifications[i].operation | LDAP_MOD_BVALUES;
    mods[i].mod_type = modifications[i].type.data();
    mods[i].mod_bvalues = valuePointers[i].data();
    modPointers.push_back(&mods[i]);
  }
  modPointers.push_back(nullptr);

  std::string permissiveOid = kPermissiveModifyOid;
  LDAPControl permissive{permissiveOid.data(), berval{0, nullptr}, 0};
  LDAPControl* controls[] = {&permissive, nullptr};
  const int result = ldap_modify_ext_s(connection_, dn.c_str(), modPointers.data(),
                                       adds ? controls : nullptr, nullptr);
  return CodeForLdapResult(result, LdapCall::kModify);
}

ResultCode LdapTree::OpenStream(std::string_view objectName, std::string_view attributeName,
                                std::uint32_t mode, directory::StreamHandle& handle) {
  if (mode != directory::kStreamModeRead && mode != directory::kStreamModeWrite) {
    return client::kBadStreamMode;
  }
  std::string dn;
  if (ResultCode code = DistinguishedNameFor(objectName, defaultContext_, dn); code != kSuccess) {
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
  std::string type = attribute;
  std::string copy(bytes);
  berval value{copy.size(), copy.data()};
  berval* values[] = {&value, nullptr};
  LDAPMod replace{};
  replace.mod_op = LDAP_MOD_REPLACE | LDAP_MOD_BVALUES;
  replace.mod_type = type.data();
  replace.mod_bvalues = values;
  LDAPMod* mods[] = {&replace, nullptr};
  const int result = ldap_modify_ext_s(connection_, dn.c_str(), mods, nullptr, nullptr);
  return CodeForLdapResult(result, LdapCall::kStream);
}

}  // namespace dsvalcpy::ldap
