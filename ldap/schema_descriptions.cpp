#include "ldap/schema_descriptions.h"

#include <array>
#include <cstddef>
#include <set>

#include "directory/ascii_case.h"

namespace dsvalcpy::ldap {

namespace {

enum class TokenKind { kEnd, kOpen, kClose, kDollar, kQuoted, kWord, kBad };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string_view text;  // a word, or what stands between the quotes
};

// The blanks between the tokens of a description.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The characters that end a word.
bool EndsWord(char c) {
  return IsBlank(c) || c == '(' || c == ')' || c == '$' || c == '\'' || c == '{';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}

  Token Next() {
    SkipBlanks();
    if (at_ >= text_.size()) return {TokenKind::kEnd, {}};
    const char c = text_[at_];
    switch (c) {
      case '(':
        ++at_;
        return {TokenKind::kOpen, {}};
      case ')':
        ++at_;
        return {TokenKind::kClose, {}};
      case '$':
        ++at_;
        return {TokenKind::kDollar, {}};
      case '{':
        return {TokenKind::kBad, {}};
      case '\'': {
        const std::size_t end = text_.find('\'', at_ + 1);
        if (end == std::string_view::npos) return {TokenKind::kBad, {}};
        const std::string_view quoted = text_.substr(at_ + 1, end - at_ - 1);
        at_ = end + 1;
        return {TokenKind::kQuoted, quoted};
      }
      default:
        break;
    }
    return {TokenKind::kWord, Word()};
  }

  void SkipBlanks() {
    while (at_ < text_.size() && IsBlank(text_[at_])) ++at_;
  }

  bool AtEnd() const { return at_ >= text_.size(); }
  void Skip() { ++at_; }
  bool At(char c) const { return at_ < text_.size() && text_[at_] == c; }

  // Whether the next character, blanks not passed over, is `c`; if so, it is read.
  bool Take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  // The characters from here that are not a blank, a parenthesis, a '$', a quote or a '{'
  // (none, when such a character stands here).
  std::string_view Word() {
    const std::size_t start = at_;
    while (at_ < text_.size() && !EndsWord(text_[at_])) ++at_;
    return text_.substr(start, at_ - start);
  }

  // The number the digits from here write (none: 0); beyond 32 bits it wraps, as it did in
  // the readers before this one. No server writes such a length.
  std::uint32_t Digits() {
    std::uint32_t value = 0;
    while (at_ < text_.size() && IsDigit(text_[at_])) {
      value = value * 10 + static_cast<std::uint32_t>(text_[at_] - '0');
      ++at_;
    }
    return value;
  }

  // Whether the next character, blanks not passed over, is a digit: a numeric OID, read by
  // ReadNumericOid.
  bool AtDigit() const { return at_ < text_.size() && IsDigit(text_[at_]); }

  // Digits in groups separated by single dots, ending wherever the digits end: the word
  // after a numeric OID needs no blank before it. False where a dot is not followed by a
  // digit, which is then the next character.
  bool ReadNumericOid(std::string_view& oid) {
    const std::size_t start = at_;
    while (true) {
      if (at_ >= text_.size() || !IsDigit(text_[at_])) return false;
      while (at_ < text_.size() && IsDigit(text_[at_])) ++at_;
      if (at_ >= text_.size() || text_[at_] != '.') break;
      ++at_;
    }
    oid = text_.substr(start, at_ - start);
    return true;
  }

  // Whether the next character, blanks not passed over, is an opening parenthesis.
  bool AtOpen() const { return at_ < text_.size() && text_[at_] == '('; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool IsKeyword(std::string_view word, std::string_view keyword) {
  return directory::AsciiEqualFold(word, keyword);
}

bool IsExtension(std::string_view word) { return word.size() >= 2 && word.substr(0, 2) == "X-"; }

// NAME's value: one quoted name, or quoted names in parentheses.
bool ReadNames(Tokens& tokens, std::vector<std::string>& names) {
  Token token = tokens.Next();
  if (token.kind == TokenKind::kQuoted) {
    names.emplace_back(token.text);
    return true;
  }
  if (token.kind != TokenKind::kOpen) return false;
  while (true) {
    token = tokens.Next();
    if (token.kind == TokenKind::kClose) return true;
    if (token.kind != TokenKind::kQuoted) return false;
    names.emplace_back(token.text);
  }
}

// An extension's value: a quoted string, or quoted strings in parentheses.
bool SkipExtensionValue(Tokens& tokens) {
  std::vector<std::string> ignored;
  return ReadNames(tokens, ignored);
}

// Whether a token names an OID: a word, or, where `quoted` allows it, any quoted text.
bool IsOid(const Token& token, bool quoted) {
  return token.kind == TokenKind::kWord || (quoted && token.kind == TokenKind::kQuoted);
}

// A list of OIDs (an object class's SUP, MUST and MAY): one, or several in parentheses
// separated by '$'. Servers quote the superiors' OIDs at times, never the attributes'.
bool ReadOids(Tokens& tokens, bool quoted, std::vector<std::string>& oids) {
  Token token = tokens.Next();
  if (IsOid(token, quoted)) {
    oids.emplace_back(token.text);
    return true;
  }
  if (token.kind != TokenKind::kOpen) return false;
  token = tokens.Next();
  if (token.kind == TokenKind::kClose) return true;
  while (true) {
    if (!IsOid(token, quoted)) return false;
    oids.emplace_back(token.text);
    token = tokens.Next();
    if (token.kind == TokenKind::kClose) return true;
    if (token.kind != TokenKind::kDollar) return false;
    token = tokens.Next();
  }
}

// SYNTAX's value: an OID with an optional {length}, as a word or quoted. Where a numeric OID
// breaks off, a brace is not closed or a quote is not, the readers before this one took the
// word that stands there for the syntax (often none, so that the type takes its superior's)
// and read on after it; so does this one, to keep the types it finds the same.
bool TakeWhatStandsThere(Tokens& tokens, AttributeTypeDescription& description) {
  description.syntax.assign(tokens.Word());
  // Where no word stands, the character there is passed over, unless it opens a quote or
  // a brace.
  if (description.syntax.empty() && !tokens.AtEnd() && !tokens.At('\'') && !tokens.At('{')) {
    tokens.Skip();
  }
  return true;
}

bool ReadSyntax(Tokens& tokens, AttributeTypeDescription& description) {
  tokens.SkipBlanks();
  const bool quoted = tokens.Take('\'');
  std::string_view oid;
  if (tokens.AtDigit()) {
    if (!tokens.ReadNumericOid(oid)) return TakeWhatStandsThere(tokens, description);
  } else {
    oid = tokens.Word();
    if (oid.empty()) {
      // No word at all: the character that stands there is passed over, and the word after
      // it taken.
      if (tokens.AtEnd() || tokens.Take('\'')) return false;
      tokens.Skip();
      description.syntax.assign(tokens.Word());
      return true;
    }
  }
  if (tokens.Take('{')) {
    description.syntaxLength = tokens.Digits();
    if (!tokens.Take('}')) return TakeWhatStandsThere(tokens, description);
  }
  if (quoted && !tokens.Take('\'')) return TakeWhatStandsThere(tokens, description);
  description.syntax.assign(oid);
  return true;
}

// The opening parenthesis, with no blank before it, and the OID: a numeric OID, or any other
// word that is not one of `keywords`.
template <std::size_t N>
bool ReadStart(Tokens& tokens, const std::array<std::string_view, N>& keywords, std::string& oid) {
  if (!tokens.AtOpen() || tokens.Next().kind != TokenKind::kOpen) return false;
  tokens.SkipBlanks();
  if (tokens.AtDigit()) {
    std::string_view numeric;
    if (!tokens.ReadNumericOid(numeric)) return false;
    oid.assign(numeric);
    return true;
  }
  const Token token = tokens.Next();
  // An extension's keyword, in either case, is no OID either.
  if (token.kind != TokenKind::kWord ||
      (token.text.size() >= 2 && (token.text[0] | 0x20) == 'x' && token.text[1] == '-')) {
    return false;
  }
  for (std::string_view keyword : keywords) {
    if (IsKeyword(token.text, keyword)) return false;
  }
  oid.assign(token.text);
  return true;
}

constexpr std::array<std::string_view, 12> kTypeKeywords = {"NAME",
                                                            "DESC",
                                                            "OBSOLETE",
                                                            "SUP",
                                                            "EQUALITY",
                                                            "ORDERING",
                                                            "SUBSTR",
                                                            "SYNTAX",
                                                            "SINGLE-VALUE",
                                                            "COLLECTIVE",
                                                            "NO-USER-MODIFICATION",
                                                            "USAGE"};

constexpr std::array<std::string_view, 9> kClassKeywords = {
    "NAME", "DESC", "OBSOLETE", "SUP", "ABSTRACT", "STRUCTURAL", "AUXILIARY", "MUST", "MAY"};

// The keyword of `keywords` that `word` is, ASCII case ignored; N when none.
template <std::size_t N>
std::size_t KeywordIndex(std::string_view word, const std::array<std::string_view, N>& keywords) {
  for (std::size_t i = 0; i < N; ++i) {
    if (IsKeyword(word, keywords[i])) return i;
  }
  return N;
}

}  // namespace

bool ParseAttributeTypeDescription(std::string_view text, AttributeTypeDescription& description) {
  description = AttributeTypeDescription{};
  if (text.find('\0') != std::string_view::npos) return false;
  Tokens tokens(text);
  if (!ReadStart(tokens, kTypeKeywords, description.oid)) return false;
  std::set<std::size_t> seen;
  while (true) {
    const Token token = tokens.Next();
    if (token.kind == TokenKind::kClose) return true;
    if (token.kind != TokenKind::kWord) return false;
    if (IsExtension(token.text)) {
      if (!SkipExtensionValue(tokens)) return false;
      continue;
    }
    const std::size_t keyword = KeywordIndex(token.text, kTypeKeywords);
    if (keyword == kTypeKeywords.size() || !seen.insert(keyword).second) return false;
    const std::string_view name = kTypeKeywords[keyword];
    bool read = true;
    if (name == "NAME") {
      read = ReadNames(tokens, description.names);
    } else if (name == "DESC") {
      read = tokens.Next().kind == TokenKind::kQuoted;
    } else if (name == "SUP" || name == "EQUALITY" || name == "ORDERING" || name == "SUBSTR") {
      const Token oid = tokens.Next();
      read = oid.kind == TokenKind::kWord;
      if (name == "SUP") description.superior.assign(oid.text);
      if (name == "EQUALITY") description.equality.assign(oid.text);
    } else if (name == "SYNTAX") {
      read = ReadSyntax(tokens, description);
    } else if (name == "SINGLE-VALUE") {
      description.singleValue = true;
    } else if (name == "NO-USER-MODIFICATION") {
      description.noUserModification = true;
    } else if (name == "USAGE") {
      const Token usage = tokens.Next();
      read = usage.kind == TokenKind::kWord && (IsKeyword(usage.text, "userApplications") ||
                                                IsKeyword(usage.text, "directoryOperation") ||
                                                IsKeyword(usage.text, "distributedOperation") ||
                                                IsKeyword(usage.text, "dSAOperation"));
      if (read && !IsKeyword(usage.text, "userApplications")) description.usage = usage.text;
    }
    // OBSOLETE and COLLECTIVE take no value and change nothing here.
    if (!read) return false;
  }
}

bool ParseObjectClassDescription(std::string_view text, ObjectClassDescription& description) {
  description = ObjectClassDescription{};
  if (text.find('\0') != std::string_view::npos) return false;
  Tokens tokens(text);
  if (!ReadStart(tokens, kClassKeywords, description.oid)) return false;
  std::set<std::string_view> seen;
  while (true) {
    const Token token = tokens.Next();
    if (token.kind == TokenKind::kClose) return true;
    if (token.kind != TokenKind::kWord) return false;
    if (IsExtension(token.text)) {
      if (!SkipExtensionValue(tokens)) return false;
      continue;
    }
    const std::size_t keyword = KeywordIndex(token.text, kClassKeywords);
    if (keyword == kClassKeywords.size()) return false;
    std::string_view name = kClassKeywords[keyword];
    const bool kind = name == "ABSTRACT" || name == "STRUCTURAL" || name == "AUXILIARY";
    // One kind at most, whichever it is.
    if (!seen.insert(kind ? std::string_view("kind") : name).second) return false;
    bool read = true;
    if (name == "NAME") {
      read = ReadNames(tokens, description.names);
    } else if (name == "DESC") {
      read = tokens.Next().kind == TokenKind::kQuoted;
    } else if (name == "SUP") {
      read = ReadOids(tokens, true, description.superiors);
    } else if (name == "MUST") {
      read = ReadOids(tokens, false, description.must);
    } else if (name == "MAY") {
      read = ReadOids(tokens, false, description.may);
    } else if (name == "ABSTRACT") {
      description.kind = ObjectClassKind::kAbstract;
    } else if (name == "STRUCTURAL") {
      description.kind = ObjectClassKind::kStructural;
    } else if (name == "AUXILIARY") {
      description.kind = ObjectClassKind::kAuxiliary;
    }
    if (!read) return false;
  }
}

}  // namespace dsvalcpy::ldap
