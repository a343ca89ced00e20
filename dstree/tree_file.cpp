/*
 * Converts between the JSON text of a tree file and store::TreeContent. ParseTreeFile checks the
 * outer object, then passes each entry of "objects" to ParseObject, which passes each attribute
 * value to ParseValue. Every level hands down a label for its place in the file, and the first
 * fault ends the parse with a message that begins there, so `content` may be partly filled when
 * false comes back. Files that streams refer to are read only through the caller's
 * `readStreamFile`. FormatTreeFile goes the other way and writes a form that ParseTreeFile accepts
 * for the same kinds of value.
 */
#include "dstree/tree_file.h"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "dstree/base64.h"
#include "store/quoted.h"
#include "store/syntax_names.h"

namespace dsvalcpy::dstree {
namespace {

// Keeps keys in the order of the file, so that a dump lists attributes as they were given.
using Json = nlohmann::ordered_json;
using store::ContentValue;
using store::Quoted;

// A JSON object whose keys are all among `allowed`; otherwise `problem` names the first
// other key.
bool HasOnlyKeys(const Json& object, std::initializer_list<std::string_view> allowed,
                 const std::string& where, std::string& problem) {
  // `problem` stays untouched when all keys are known; the schema loop in ParseTreeFile depends on
  // that.
  for (const auto& item : object.items()) {
    bool known = false;
    for (std::string_view key : allowed) known = known || item.key() == key;
    if (!known) {
      problem = where + ": unknown key " + Quoted(item.key());
      return false;
    }
  }
  return true;
}

// Tries the forms in turn: string, integer, any other number, then the two object forms. `kind` is
// set before the contents are checked, so `value` is of use only after true.
bool ParseValue(const Json& json, const std::string& where, const std::string& baseFolder,
                const StreamFileReader& readStreamFile, ContentValue& value, std::string& problem) {
  if (json.is_string()) {
    value.kind = ContentValue::Kind::kText;
    value.bytes = json.get<std::string>();
    return true;
  }
  if (json.is_number_integer()) {
    value.kind = ContentValue::Kind::kInteger;
    // The parser keeps a literal without a minus sign as unsigned, up to 64 bits.
    // 9223372036854775807 passes, while 9223372036854775808 would not fit the signed field and is
    // refused.
    if (json.is_number_unsigned() && json.get<std::uint64_t>() > INT64_MAX) {
      problem = where + ": the number is too large";
      return false;
    }
    value.integer = json.get<std::int64_t>();
    return true;
  }
  // Whatever is still a number here was parsed as floating point, so 1.5 is refused, and so are
  // 1.0 and 1e3.
  if (json.is_number()) {
    problem = where + ": an integer must be a whole number";
    return false;
  }
  // Shared by the plain and the stream form, which differ only in the object that holds "base64"
  // and in the label. `bytes` is written only once the decoding has succeeded.
  auto decode = [&](const Json& holder, const std::string& at, std::string& bytes) {
    const auto found = holder.find("base64");
    if (found == holder.end() || !found->is_string()) {
      problem = at + ": \"base64\" must be a string";
      return false;
    }
    std::optional<std::string> decoded = DecodeBase64(found->get<std::string>());
    if (!decoded) {
      problem = at + ": not valid base64";
      return false;
    }
    bytes = std::move(*decoded);
    return true;
  };
  if (json.is_object() && json.contains("base64")) {
    value.kind = ContentValue::Kind::kBytes;
    // Keys are checked before decoding, so an object with both "base64" and "stream" is refused
    // with "stream" as the unknown key.
    return HasOnlyKeys(json, {"base64"}, where, problem) && decode(json, where, value.bytes);
  }
  if (json.is_object() && json.contains("stream")) {
    value.kind = ContentValue::Kind::kStream;
    if (!HasOnlyKeys(json, {"stream"}, where, problem)) return false;
    const Json& stream = json["stream"];
    const std::string at = where + ": stream";
    // Exactly one key is allowed, which rules out "base64" together with "file". A single key of
    // another name gets past this and is refused at the lookup of "file".
    if (!stream.is_object() || stream.size() != 1) {
      problem = at + ": must hold either \"base64\" or \"file\"";
      return false;
    }
    if (stream.contains("base64")) return decode(stream, at, value.bytes);
    const auto file = stream.find("file");
    // Refusing an empty path here also keeps `path.front()` below valid.
    if (file == stream.end() || !file->is_string() || file->get<std::string>().empty()) {
      problem = at + ": must hold either \"base64\" or \"file\" (a path)";
      return false;
    }
    std::string path = file->get<std::string>();
    // A relative path counts from `baseFolder`: "a/b.bin" with "/srv/in" becomes
    // "/srv/in/a/b.bin". With no base folder it is passed on as written.
    if (path.front() != '/' && !baseFolder.empty()) path = baseFolder + "/" + path;
    if (!readStreamFile(path, value.bytes)) {
      problem = at + ": cannot read " + path;
      return false;
    }
    return true;
  }
  // Reached by null, true, false, lists, and objects with neither of the two keys.
  problem = where + ": a value is a string, an integer, {\"base64\": ...} or {\"stream\": {...}}";
  return false;
}

bool ParseObject(const Json& json, const std::string& where, const std::string& baseFolder,
                 const StreamFileReader& readStreamFile, store::ContentObject& object,
                 std::string& problem) {
  if (!json.is_object()) {
    problem = where + ": an object must be a JSON object";
    return false;
  }
  if (!HasOnlyKeys(json, {"name", "class", "attributes"}, where, problem)) return false;
  const auto name = json.find("name");
  if (name == json.end() || !name->is_string()) {
    problem = where + ": \"name\" must be a string";
    return false;
  }
  object.name = name->get<std::string>();
  // From here on messages call the object by its name; until the name was read, its position in
  // the list had to do.
  const std::string at = "object " + Quoted(object.name);
  const auto baseClass = json.find("class");
  if (baseClass == json.end() || !baseClass->is_string()) {
    problem = at + ": \"class\" must be a string";
    return false;
  }
  object.baseClass = baseClass->get<std::string>();
  const auto attributes = json.find("attributes");
  // An object may leave out "attributes"; it then has none.
  if (attributes == json.end()) return true;
  if (!attributes->is_object()) {
    problem = at + ": \"attributes\" must be a JSON object";
    return false;
  }
  for (const auto& item : attributes->items()) {
    const std::string attributeAt = at + ": attribute " + Quoted(item.key());
    if (!item.value().is_array()) {
      problem = attributeAt + ": its values must be a list";
      return false;
    }
    store::ContentAttribute attribute{item.key(), {}};
    for (std::size_t i = 0; i < item.value().size(); ++i) {
      ContentValue value;
      // Positions in messages count from 1: the first value, i = 0, is "value 1".
      if (!ParseValue(item.value()[i], attributeAt + ", value " + std::to_string(i + 1), baseFolder,
                      readStreamFile, value, problem)) {
        return false;
      }
      attribute.values.push_back(std::move(value));
    }
    // An attribute with an empty list is kept, with no values.
    object.attributes.push_back(std::move(attribute));
  }
  return true;
}

// Probes the ids 1 to 63 and skips those without a name. A syntax with a higher id would be
// missing from this list, yet still be accepted by name.
std::string KnownSyntaxNames() {
  std::string names;
  for (std::uint32_t id = 1; id < 64; ++id) {
    const std::string_view name = store::SyntaxName(id);
    if (name.empty()) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

}  // namespace

bool ParseTreeFile(std::string_view text, const std::string& baseFolder,
                   const StreamFileReader& readStreamFile, store::TreeContent& content,
                   std::string& problem) {
  // Starts afresh, so nothing the caller had in `content` mixes with the file's.
  content = store::TreeContent();
  Json json;
  try {
    json = Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {
    // Not only syntax errors: a number too large for any type (1e400) is refused as well.
    std::string what = error.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
    const std::size_t start = what.find("] ");
    // Skips the library's bracketed tag, "] " being two characters long; a text without one is
    // shown whole.
    problem = "not valid JSON: " + (start == std::string::npos ? what : what.substr(start + 2));
    return false;
  }
  if (!json.is_object()) {
    problem = "a tree file is a JSON object";
    return false;
  }
  if (!HasOnlyKeys(json, {"context", "schema", "objects"}, "the tree file", problem)) return false;

  if (const auto context = json.find("context"); context != json.end()) {
    if (!context->is_string()) {
      problem = "\"context\" must be a string";
      return false;
    }
    content.context = context->get<std::string>();
  }
  if (const auto schema = json.find("schema"); schema != json.end()) {
    if (!schema->is_array()) {
      problem = "\"schema\" must be a list";
      return false;
    }
    for (std::size_t i = 0; i < schema->size(); ++i) {
      const Json& entry = (*schema)[i];
      const std::string where = "schema entry " + std::to_string(i + 1);
      if (!entry.is_object() || !HasOnlyKeys(entry, {"name", "syntax"}, where, problem)) {
        // HasOnlyKeys has written its own message if it was the one to refuse. `problem` is still
        // empty only when the entry is no object, provided that the caller passed it in empty.
        if (problem.empty()) problem = where + ": must be a JSON object";
        return false;
      }
      const auto name = entry.find("name");
      const auto syntax = entry.find("syntax");
      if (name == entry.end() || !name->is_string() || syntax == entry.end() ||
          !syntax->is_string()) {
        problem = where + ": \"name\" and \"syntax\" must be strings";
        return false;
      }
      const std::string syntaxName = syntax->get<std::string>();
      const std::uint32_t syntaxId = store::SyntaxIdOfName(syntaxName);
      // 0 stands for a name that no syntax has, which is why KnownSyntaxNames starts at 1.
      if (syntaxId == 0) {
        problem = where + " (" + Quoted(name->get<std::string>()) + "): unknown syntax " +
                  Quoted(syntaxName) + "; known are " + KnownSyntaxNames();
        return false;
      }
      content.schema.push_back({name->get<std::string>(), syntaxId});
    }
  }
  const auto objects = json.find("objects");
  // Unlike "context" and "schema", the list of objects is required: {} is refused, {"objects": []}
  // gives an empty content.
  if (objects == json.end() || !objects->is_array()) {
    problem = "\"objects\" must be a list";
    return false;
  }
  for (std::size_t i = 0; i < objects->size(); ++i) {
    store::ContentObject object;
    if (!ParseObject((*objects)[i], "object " + std::to_string(i + 1), baseFolder, readStreamFile,
                     object, problem)) {
      return false;
    }
    content.objects.push_back(std::move(object));
  }
  return true;
}

// Builds the whole document in memory before it writes `text`; the order of assignment is the
// order of the keys in the output.
bool FormatTreeFile(const store::TreeContent& content, std::string& text, std::string& problem) {
  Json json = Json::object();
  // An empty context or schema is left out, and reading the file back gives the same empty value.
  if (!content.context.empty()) json["context"] = content.context;
  if (!content.schema.empty()) {
    Json schema = Json::array();
    for (const store::ContentSchemaEntry& entry : content.schema) {
      Json definition = Json::object();
      definition["name"] = entry.name;
      definition["syntax"] = std::string(store::SyntaxName(entry.syntaxId));
      schema.push_back(std::move(definition));
    }
    json["schema"] = std::move(schema);
  }
  Json objects = Json::array();
  for (const store::ContentObject& object : content.objects) {
    Json attributes = Json::object();
    for (const store::ContentAttribute& attribute : object.attributes) {
      Json values = Json::array();
      for (const ContentValue& value : attribute.values) {
        // Begins as an object for the two base64 forms to add a key to; text and integers replace
        // it altogether.
        Json encoded = Json::object();
        switch (value.kind) {
          case ContentValue::Kind::kText:
            encoded = value.bytes;
            break;
          case ContentValue::Kind::kInteger:
            encoded = value.integer;
            break;
          case ContentValue::Kind::kBytes:
            encoded["base64"] = EncodeBase64(value.bytes);
            break;
          case ContentValue::Kind::kStream:
            encoded["stream"] = Json::object();
            // A stream's bytes are written in place, even when they were loaded from a "file", so
            // the dump needs no other file beside it.
            encoded["stream"]["base64"] = EncodeBase64(value.bytes);
            break;
        }
        values.push_back(std::move(encoded));
      }
      // Attribute names within an object must differ: a second one of the same name would replace
      // the values of the first.
      attributes[attribute.name] = std::move(values);
    }
    Json dumped = Json::object();
    dumped["name"] = object.name;
    dumped["class"] = object.baseClass;
    dumped["attributes"] = std::move(attributes);
    objects.push_back(std::move(dumped));
  }
  // Written even when empty, because ParseTreeFile insists on the key.
  json["objects"] = std::move(objects);
  try {
    // The library checks strings for valid UTF-8 only when it serialises, so the try surrounds
    // this step and not the assignments above. `text` keeps its old value if it throws.
    text = json.dump(2) + "\n";
  } catch (const Json::type_error&) {
    problem = "the store holds text that is not valid UTF-8, which a tree file cannot hold";
    return false;
  }
  return true;
}

}  // namespace dsvalcpy::dstree
