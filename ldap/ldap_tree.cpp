#include "ldap/ldap_tree.h"

#include <fcntl.h>
#include <ldap.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>

#include "client/syntax_ids.h"
#include "directory/ascii_case.h"
#include "ldap/attribute_names.h"
#include "ldap/bind_protection.h"
#include "ldap/ldap_names.h"
#include "ldap/ldap_result_codes.h"
#include "ldap/ldap_url.h"
#include "ldap/value_ranges.h"

namespace dsvalcpy::ldap {

namespace {

using client::AttributeValues;
using client::Change;
using client::ObjectSummary;
using client::Value;
using directory::kSuccess;

constexpr const char* kPermissiveModifyOid = "1.2.840.113556.1.4.1413";
// The operational attribute that changes with every change of an entry.
constexpr const char* kChangeStamp = "entryCSN";
// The attribute list that asks for no attributes at all.
constexpr const char* kNoAttributes = "1.1";
// How long a connection attempt may take when the library's configuration sets no limit:
// a server that does not answer is reported rather than waited for without end.
constexpr time_t kConnectSeconds = 30;

struct MessageFree {
  void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
using Message = std::unique_ptr<LDAPMessage, MessageFree>;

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

// Binds as the settings say. The password, if any, goes only where it stays protected:
// `uri` is the connection's own URI, the one the connection was made to, so the host the
// rule judges is the host that gets the password.
ResultCode Bind(LDAP* connection, const std::string& uri, const LdapEnvironment& environment) {
  const std::string bindDn(SettingText(environment.bindDn));
  const bool local = uri.rfind("ldapi://", 0) == 0;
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
  result = SearchBase(connection, subschema.front(), "(objectClass=subschema)",
                      {"attributeTypes", "objectClasses"}, types);
  entry = types ? ldap_first_entry(connection, types.get()) : nullptr;
  if (result != LDAP_SUCCESS || entry == nullptr) return ldap::kLdapSchemaUnreadable;
  schema = LdapSchema::FromAttributeTypes(
      ValuesOf(connection, entry, "attributeTypes"),
      SplitStreamAttributes(SettingText(environment.streamAttributes)));
  // The classes tell an entry's base class from the chain the server lists.
  schema.AddObjectClasses(ValuesOf(connection, entry, "objectClasses"));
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
  // Exactly one URL. The connection is made from its parsed parts alone, never from the
  // setting's text, which the client library would read as a list of URLs to try in turn.
  LdapUrl url;
  if (ResultCode code = ParseLdapUrl(SettingText(environment.tree), url); code != kSuccess) {
    return code;
  }
  const std::string uri = ConnectionUri(url);
  std::string defaultContext = url.dn;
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

  if (ResultCode code = Bind(connection.get(), uri, environment); code != kSuccess) return code;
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

LdapTree::~LdapTree() {
  // A clear still held when the run ends is sent as it is: whatever stopped the adds, the
  // caller asked for it. Its answer has no one left to go to.
  static_cast<void>(SendHeldClear());
  ldap_unbind_ext_s(connection_, nullptr, nullptr);
}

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
  // The attributes the reply holds, each with its values; a large one may come in parts.
  struct Returned {
    const LdapAttributeType* type;
    std::optional<ValueRange> range;
    std::vector<std::string> values;
  };
  std::vector<Returned> returned;
  BerElement* position = nullptr;
  for (char* description = ldap_first_attribute(connection_, found, &position);
       description != nullptr; description = ldap_next_attribute(connection_, found, position)) {
    ValueRange range;
    const bool ranged = ParseValueRange(description, range);
    const std::string type = PlainType(ranged ? range.description.c_str() : description);
    const LdapAttributeType* known = type.empty() ? nullptr : schema_.Find(type);
    if (known != nullptr) {
      returned.push_back({known, ranged ? std::optional<ValueRange>(range) : std::nullopt,
                          ValuesOf(connection_, found, description)});
    }
    ldap_memfree(description);
  }
  if (position != nullptr) ber_free(position, 0);

  // The rest of a large attribute, part by part; a part that does not come refuses the read.
  const RangeFetch fetch = [this, &dn](const std::string& request, std::optional<ValueRange>& range,
                                       std::vector<std::string>& values) -> ResultCode {
    Message part;
    const int result = SearchBase(connection_, dn, "(objectClass=*)", {request}, part);
    if (result != LDAP_SUCCESS) return CodeForLdapResult(result, LdapCall::kSearch);
    LDAPMessage* partEntry = ldap_first_entry(connection_, part.get());
    if (partEntry == nullptr) return directory::kNoSuchObject;
    range.reset();
    BerElement* at = nullptr;
    for (char* description = ldap_first_attribute(connection_, partEntry, &at);
         description != nullptr; description = ldap_next_attribute(connection_, partEntry, at)) {
      ValueRange parsed;
      if (!range && ParseValueRange(description, parsed)) {
        range = std::move(parsed);
        values = ValuesOf(connection_, partEntry, description);
      }
      ldap_memfree(description);
    }
    if (at != nullptr) ber_free(at, 0);
    return kSuccess;
  };
  for (Returned& attribute : returned) {
    if (attribute.range) {
      if (ResultCode code = CollectRanges(*attribute.range, attribute.values, fetch);
          code != kSuccess) {
        return code;
      }
    }
    std::vector<std::string>& values = entry.values[attribute.type->name];
    for (std::string& value : attribute.values) values.push_back(std::move(value));
  }
  return kSuccess;
}

ResultCode LdapTree::ReadObjectInfo(std::string_view objectName, ObjectSummary& summary) {
  if (ResultCode code = SendHeldClear(); code != kSuccess) return code;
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
  attributes.clear();
  typesLastRead_.clear();
  if (ResultCode code = SendHeldClear(); code != kSuccess) return code;
  std::string dn;
  if (ResultCode code = DistinguishedNameFor(objectName, defaultContext_, dn); code != kSuccess) {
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

namespace {

bool SameChange(const Change& a, const Change& b) {
  return a.kind == b.kind && a.attributeName == b.attributeName && a.syntaxId == b.syntaxId &&
         a.value == b.value;
}

// The BER value of a post-read control asking for one attribute (RFC 4527: a sequence of
// attribute descriptions).
bool PostReadValue(const std::string& attribute, berval*& value) {
  BerElement* ber = ber_alloc_t(LBER_USE_DER);
  if (ber == nullptr) return false;
  const bool encoded =
      ber_printf(ber, "{s}", attribute.c_str()) != -1 && ber_flatten(ber, &value) == 0;
  ber_free(ber, 1);
  return encoded;
}

// The first value of `attribute` in a post-read response control's entry; empty when the
// control is missing or holds no such value.
std::string PostReadStamp(LDAPControl** controls, const std::string& attribute) {
  LDAPControl* control = ldap_control_find(LDAP_CONTROL_POST_READ, controls, nullptr);
  if (control == nullptr) return {};
  BerElement* ber = ber_init(&control->ldctl_value);
  if (ber == nullptr) return {};
  std::string stamp;
  berval dn{0, nullptr};
  if (ber_scanf(ber, "{m{", &dn) != LBER_ERROR) {
    berval type{0, nullptr};
    while (stamp.empty() && ber_scanf(ber, "{m", &type) != LBER_ERROR) {
      BerVarray values = nullptr;
      if (ber_scanf(ber, "[W]}", &values) == LBER_ERROR) break;
      if (values != nullptr && values[0].bv_val != nullptr &&
          directory::AsciiEqualFold(std::string_view(type.bv_val, type.bv_len), attribute)) {
        stamp.assign(values[0].bv_val, values[0].bv_len);
      }
      ber_bvarray_free(values);
    }
  }
  ber_free(ber, 1);
  return stamp;
}

// `text` as the value of an equality filter (RFC 4515 escapes).
std::string FilterValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '*' || c == '(' || c == ')' || c == '\\' || byte == 0 || byte >= 0x80) {
      escaped += '\\';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

// One LDAP modification with the attribute's name and its values.
struct LdapTree::Modification {
  int operation = 0;
  std::string type;
  std::vector<std::string> values;
  bool streamAdd = false;
};

bool LdapTree::StampsOffered() {
  if (stampsOffered_) return *stampsOffered_;
  stampsOffered_ = false;
  if (schema_.Find(kChangeStamp) == nullptr) return false;
  Message rootDse;
  if (SearchBase(connection_, "", "(objectClass=*)", {"supportedControl"}, rootDse) !=
      LDAP_SUCCESS) {
    return false;
  }
  LDAPMessage* entry = rootDse ? ldap_first_entry(connection_, rootDse.get()) : nullptr;
  if (entry == nullptr) return false;
  const std::vector<std::string> controls = ValuesOf(connection_, entry, "supportedControl");
  auto offered = [&controls](const char* oid) {
    return std::find(controls.begin(), controls.end(), oid) != controls.end();
  };
  stampsOffered_ = offered(LDAP_CONTROL_POST_READ) && offered(LDAP_CONTROL_ASSERT);
  return *stampsOffered_;
}

ResultCode LdapTree::SendHeldClear() {
  if (!heldClear_) return kSuccess;
  std::vector<Modification> clear{{LDAP_MOD_REPLACE, heldClear_->type, {}, false}};
  const std::string dn = std::move(heldClear_->dn);
  heldClear_.reset();
  lastSent_.reset();
  std::string unused;
  return CodeForLdapResult(SendModify(dn, clear, false, {}, unused), LdapCall::kModify);
}

int LdapTree::SendModify(const std::string& dn, std::vector<Modification>& modifications,
                         bool permissive, const std::string& assertedStamp,
                         std::string& stampAfter) {
  stampAfter.clear();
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

  std::vector<LDAPControl*> controls;
  std::string permissiveOid = kPermissiveModifyOid;
  LDAPControl permissiveControl{permissiveOid.data(), berval{0, nullptr}, 0};
  if (permissive) controls.push_back(&permissiveControl);

  std::string assertOid = LDAP_CONTROL_ASSERT;
  LDAPControl assertControl{assertOid.data(), berval{0, nullptr}, 1};
  std::unique_ptr<char, void (*)(void*)> assertValue(nullptr, ldap_memfree);
  if (!assertedStamp.empty()) {
    std::string filter = "(" + std::string(kChangeStamp) + "=" + FilterValue(assertedStamp) + ")";
    if (ldap_create_assertion_control_value(connection_, filter.data(),
                                            &assertControl.ldctl_value) != LDAP_SUCCESS) {
      return LDAP_ASSERTION_FAILED;  // then the whole list goes without the assertion
    }
    assertValue.reset(assertControl.ldctl_value.bv_val);
    controls.push_back(&assertControl);
  }

  std::string postReadOid = LDAP_CONTROL_POST_READ;
  LDAPControl postReadControl{postReadOid.data(), berval{0, nullptr}, 0};
  berval* postReadValue = nullptr;
  const bool stamped = StampsOffered() && PostReadValue(kChangeStamp, postReadValue);
  std::unique_ptr<berval, void (*)(berval*)> postReadHeld(postReadValue, ber_bvfree);
  if (stamped) {
    postReadControl.ldctl_value = *postReadValue;
    controls.push_back(&postReadControl);
  }
  controls.push_back(nullptr);

  int messageId = 0;
  int result =
      ldap_modify_ext(connection_, dn.c_str(), modPointers.data(),
                      controls.size() > 1 ? controls.data() : nullptr, nullptr, &messageId);
  if (result != LDAP_SUCCESS) return result;
  LDAPMessage* raw = nullptr;
  if (ldap_result(connection_, messageId, LDAP_MSG_ALL, nullptr, &raw) <= 0 || raw == nullptr) {
    ldap_msgfree(raw);
    ldap_get_option(connection_, LDAP_OPT_RESULT_CODE, &result);
    return result == LDAP_SUCCESS ? LDAP_OTHER : result;
  }
  LDAPControl** replyControls = nullptr;
  const int parsed =
      ldap_parse_result(connection_, raw, &result, nullptr, nullptr, nullptr, &replyControls, 1);
  if (parsed != LDAP_SUCCESS) result = parsed;
  if (result == LDAP_SUCCESS && stamped) stampAfter = PostReadStamp(replyControls, kChangeStamp);
  ldap_controls_free(replyControls);
  return result;
}

ResultCode LdapTree::Modify(std::string_view objectName, const std::vector<Change>& changes) {
  std::string dn;
  if (ResultCode code = DistinguishedNameFor(objectName, defaultContext_, dn); code != kSuccess) {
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
  if (changes.size() == 1 && changes.front().kind == directory::kChangeRemoveAttribute &&
      types.front() != nullptr && types.front()->syntaxId != client::kSyntaxStream &&
      std::find(typesLastRead_.begin(), typesLastRead_.end(), types.front()->name) !=
          typesLastRead_.end()) {
    if (ResultCode code = SendHeldClear(); code != kSuccess) return code;
    heldClear_ = HeldClear{dn, types.front()->name};
    typesLastRead_.clear();
    return kSuccess;
  }
  // The held clear goes with this list when it adds values of the attribute and clears none.
  std::optional<std::string> replaced;
  if (heldClear_) {
    bool adds = false;
    bool clears = false;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      if (types[i] == nullptr || types[i]->name != heldClear_->type) continue;
      (changes[i].kind == directory::kChangeAddValue ? adds : clears) = true;
    }
    if (heldClear_->dn == dn && adds && !clears) {
      // Still held until the operation is sent: a change refused before that leaves it
      // to be sent as it is.
      replaced = heldClear_->type;
      lastSent_.reset();
    } else if (ResultCode code = SendHeldClear(); code != kSuccess) {
      return code;
    }
  }

  // The changes as LDAP modifications.
  std::vector<Modification> modifications;
  std::vector<std::size_t> origins;  // the change each modification comes from
  std::vector<std::string> streams;
  bool adds = false;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& change = changes[i];
    const LdapAttributeType* type = types[i];
    if (change.kind == directory::kChangeRemoveAttribute) {
      if (type != nullptr) {
        modifications.push_back({LDAP_MOD_REPLACE, type->name, {}, false});
        origins.push_back(i);
      }
      continue;
    }
    if (type == nullptr) return client::kUnknownAttribute;
    if (change.syntaxId != type->syntaxId) return client::kSyntaxMismatch;
    adds = true;
    origins.push_back(i);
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

  if (replaced) {
    // The held clear and this list's adds of the attribute: one replace where the first add
    // stood, so that the attribute is never without values.
    std::vector<Modification> merged;
    std::size_t replaceAt = modifications.size();
    for (Modification& modification : modifications) {
      if (modification.type != *replaced) {
        merged.push_back(std::move(modification));
        continue;
      }
      if (replaceAt == modifications.size()) {
        replaceAt = merged.size();
        merged.push_back({LDAP_MOD_REPLACE, *replaced, {}, false});
      }
      for (std::string& value : modification.values) {
        std::vector<std::string>& held = merged[replaceAt].values;
        if (std::find(held.begin(), held.end(), value) == held.end()) {
          held.push_back(std::move(value));
        }
      }
    }
    modifications = std::move(merged);
    origins.clear();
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
    origins.clear();
    lastSent_.reset();
    if (modifications.empty()) return kSuccess;
  }

  // A list that only adds to the one sent last goes as its new changes while the entry's
  // stamp shows that no one changed the entry since.
  std::string stamp;
  const std::size_t sentBefore = lastSent_ ? lastSent_->changes.size() : 0;
  const bool extends =
      lastSent_ && lastSent_->dn == dn && !origins.empty() && origins.size() == changes.size() &&
      changes.size() > sentBefore &&
      std::equal(lastSent_->changes.begin(), lastSent_->changes.end(), changes.begin(),
                 SameChange) &&
      std::all_of(changes.begin() + static_cast<std::ptrdiff_t>(sentBefore), changes.end(),
                  [](const Change& change) { return change.kind == directory::kChangeAddValue; });
  // Since this tree's clear of the attribute, every list so far has only added its values:
  // then the whole list means exactly these values, and goes as one replace, which needs no
  // control and undoes whatever another client did meanwhile.
  std::string replacedSince;
  if (replaced) {
    replacedSince = *replaced;
  } else if (extends) {
    replacedSince = lastSent_->replacedType;
  }
  for (std::size_t i = 0; i < changes.size() && !replacedSince.empty(); ++i) {
    if (changes[i].kind != directory::kChangeAddValue || types[i] == nullptr ||
        types[i]->name != replacedSince || types[i]->syntaxId == client::kSyntaxStream) {
      replacedSince.clear();
    }
  }
  if (replaced) heldClear_.reset();  // it goes with this operation
  int result = LDAP_ASSERTION_FAILED;
  if (extends && !lastSent_->stamp.empty()) {
    std::vector<Modification> fresh(
        std::make_move_iterator(modifications.begin() + static_cast<std::ptrdiff_t>(sentBefore)),
        std::make_move_iterator(modifications.end()));
    result = SendModify(dn, fresh, true, lastSent_->stamp, stamp);
    if (result == LDAP_ASSERTION_FAILED) {
      // Someone changed the entry: the whole list, as the caller gave it, makes it right.
      for (std::size_t i = sentBefore; i < modifications.size(); ++i) {
        modifications[i] = std::move(fresh[i - sentBefore]);
      }
    }
  }
  if (result == LDAP_ASSERTION_FAILED && !replaced && !replacedSince.empty()) {
    std::vector<Modification> replace{{LDAP_MOD_REPLACE, replacedSince, {}, false}};
    for (Modification& modification : modifications) {
      std::vector<std::string>& held = replace.front().values;
      for (std::string& value : modification.values) {
        if (std::find(held.begin(), held.end(), value) == held.end()) {
          held.push_back(std::move(value));
        }
      }
    }
    result = SendModify(dn, replace, false, {}, stamp);
  }
  if (result == LDAP_ASSERTION_FAILED) result = SendModify(dn, modifications, adds, {}, stamp);
  if (result == LDAP_SUCCESS) {
    lastSent_ = SentChanges{dn, changes, std::move(stamp), std::move(replacedSince)};
  } else {
    lastSent_.reset();
  }
  return CodeForLdapResult(result, LdapCall::kModify);
}

ResultCode LdapTree::OpenStream(std::string_view objectName, std::string_view attributeName,
                                std::uint32_t mode, directory::StreamHandle& handle) {
  if (mode != directory::kStreamModeRead && mode != directory::kStreamModeWrite) {
    return client::kBadStreamMode;
  }
  if (ResultCode code = SendHeldClear(); code != kSuccess) return code;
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
  lastSent_.reset();  // the entry's stamp moves on with this write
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
