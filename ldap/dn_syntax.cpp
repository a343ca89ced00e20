#include "ldap/dn_syntax.h"

#include <cstddef>
#include <utility>

#include "ldap/ascii_characters.h"

namespace dsvalcpy::ldap {

namespace {

// The blanks a DN may hold around its parts.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters a backslash may escape on its own, without hex digits.
bool IsEscapable(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case '"':
    case '#':
    case '+':
    case ',':
    case ';':
    case '<':
    case '=':
    case '>':
    case '\\':
      return true;
    default:
      return false;
  }
}

// Reads a DN from its text, one position at a time.
class DnReader {
 public:
  explicit DnReader(std::string_view text) : text_(text) {}

  bool Read(DnRdns& dn) {
    dn.clear();
    DnRdn rdn;
    while (true) {
      DnAva ava;
      if (!ReadType(ava.type) || !ReadValue(ava)) return false;
      rdn.push_back(std::move(ava));
      if (AtEnd()) break;
      // ReadValue stops only at the end, a '+' or a ','.
      const char separator = text_[at_++];
      if (separator == ',') {
        dn.push_back(std::move(rdn));
        rdn.clear();
      }
    }
    dn.push_back(std::move(rdn));
    return true;
  }

 private:
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return text_[at_]; }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(Peek())) ++at_;
  }

  // A descriptor with its options dropped, or a numeric OID; then the '='.
  bool ReadType(std::string& type) {
    SkipBlanks();
    if (AtEnd()) return false;
    const std::size_t start = at_;
    if (IsAsciiLetter(Peek())) {
      while (!AtEnd() && (IsAsciiLetter(Peek()) || IsAsciiDigit(Peek()) || Peek() == '-')) ++at_;
      type.assign(text_.substr(start, at_ - start));
      while (!AtEnd() && Peek() == ';') {
        ++at_;
        while (!AtEnd() && (IsAsciiLetter(Peek()) || IsAsciiDigit(Peek()) || Peek() == '-')) ++at_;
      }
    } else if (IsAsciiDigit(Peek())) {
      while (true) {
        if (AtEnd() || !IsAsciiDigit(Peek())) return false;
        while (!AtEnd() && IsAsciiDigit(Peek())) ++at_;
        if (AtEnd() || Peek() != '.') break;
        ++at_;
      }
      type.assign(text_.substr(start, at_ - start));
    } else {
      return false;
    }
    SkipBlanks();
    if (AtEnd() || Peek() != '=') return false;
    ++at_;
    return true;
  }

  // The value, up to the end or a '+' or ',' (left unread). Blanks at its end do not count,
  // save the last of them when a backslash stands before it, whatever that backslash
  // escapes itself: the text a, backslash, backslash, blank is the value a, backslash,
  // blank, as the library readers before this one read it.
  bool ReadValue(DnAva& ava) {
    SkipBlanks();
    if (!AtEnd() && Peek() == '#') return ReadHexValue(ava);
    const std::size_t start = at_;
    while (!AtEnd() && Peek() != ',' && Peek() != '+') {
      if (Peek() == '\\') ++at_;
      if (!AtEnd()) ++at_;
    }
    std::size_t end = at_;
    while (end > start && IsBlank(text_[end - 1]) && (end - 1 == start || text_[end - 2] != '\\')) {
      --end;
    }
    std::string& value = ava.value;
    for (std::size_t i = start; i < end;) {
      const char c = text_[i++];
      if (c == '"' || c == ';' || c == '<' || c == '>') return false;
      if (c != '\\') {
        value.push_back(c);
        continue;
      }
      if (i >= end) return false;
      const int high = HexDigitValue(text_[i]);
      if (high >= 0) {
        if (i + 1 >= end || HexDigitValue(text_[i + 1]) < 0) return false;
        value.push_back(static_cast<char>(high * 16 + HexDigitValue(text_[i + 1])));
        i += 2;
      } else if (IsEscapable(text_[i])) {
        value.push_back(text_[i++]);
      } else {
        return false;
      }
    }
    return true;
  }

  // "#" and one or more hex pairs, then the end, a separator, or blanks and whatever follows them
  // up to the next separator.
  bool ReadHexValue(DnAva& ava) {
    ++at_;
    ava.binary = true;
    while (!AtEnd() && HexDigitValue(Peek()) >= 0) {
      if (at_ + 1 >= text_.size() || HexDigitValue(text_[at_ + 1]) < 0) return false;
      ava.value.push_back(
          static_cast<char>(HexDigitValue(Peek()) * 16 + HexDigitValue(text_[at_ + 1])));
      at_ += 2;
    }
    // No hex at all is no value (RFC 4514 asks for one hex pair at least). libldap reads it
    // as an empty value where a separator or blank follows, and then writes a DN that ends
    // in "#" where the value was last, which it cannot read back: refused here instead.
    if (ava.value.empty()) return false;
    if (AtEnd() || Peek() == ',' || Peek() == '+') return true;
    if (!IsBlank(Peek())) return false;
    while (!AtEnd() && Peek() != ',' && Peek() != '+') ++at_;
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(unsigned char byte, std::string& text) {
  text.push_back(kHexDigits[byte >> 4]);
  text.push_back(kHexDigits[byte & 0x0F]);
}

void AppendEscaped(unsigned char byte, std::string& text) {
  text.push_back('\\');
  AppendHex(byte, text);
}

// The length of the UTF-8 character that starts at `at`, 0 when none does there: a lead
// byte of up to six bytes' characters, as many continuation bytes as it asks for, and no
// longer form than the character needs.
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  bool overlong = false;
  const auto second =
      at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : static_cast<unsigned>(0);
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2;
    overlong = (lead & 0x1E) == 0;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    overlong = (lead & 0x0F) == 0 && (second & 0x20) == 0;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4;
    overlong = (lead & 0x07) == 0 && (second & 0x30) == 0;
  } else if (lead >= 0xF8 && lead <= 0xFB) {
    length = 5;
    overlong = (lead & 0x03) == 0 && (second & 0x38) == 0;
  } else if (lead >= 0xFC && lead <= 0xFD) {
    length = 6;
    overlong = (lead & 0x01) == 0 && (second & 0x3C) == 0;
  }
  if (length == 0 || overlong || at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

bool AppendValue(std::string_view value, std::string& text) {
  for (std::size_t i = 0; i < value.size();) {
    const char c = value[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const std::size_t length = Utf8Length(value, i);
      if (length == 0) return false;
      for (std::size_t k = 0; k < length; ++k) {
        AppendEscaped(static_cast<unsigned char>(value[i + k]), text);
      }
      i += length;
      continue;
    }
    const bool first = i == 0;
    const bool last = i + 1 == value.size();
    const bool escape = c == '\0' || c == '"' || c == '+' || c == ',' || c == ';' || c == '<' ||
                        c == '=' || c == '>' || c == '\\' || (first && c == '#') ||
                        ((first || last) && IsBlank(c));
    if (escape) {
      AppendEscaped(byte, text);
    } else {
      text.push_back(c);
    }
    ++i;
  }
  return true;
}

}  // namespace

bool ParseDn(std::string_view text, DnRdns& dn) {
  dn.clear();
  if (text.empty()) return true;
  if (text.find('\0') != std::string_view::npos) return false;
  return DnReader(text).Read(dn);
}

bool WriteDn(const DnRdns& dn, std::string& text) {
  text.clear();
  for (std::size_t i = 0; i < dn.size(); ++i) {
    if (i > 0) text.push_back(',');
    for (std::size_t j = 0; j < dn[i].size(); ++j) {
      const DnAva& ava = dn[i][j];
      if (j > 0) text.push_back('+');
      text += ava.type;
      text.push_back('=');
      if (ava.binary) {
        text.push_back('#');
        for (char c : ava.value) AppendHex(static_cast<unsigned char>(c), text);
      } else if (!AppendValue(ava.value, text)) {
        text.clear();
        return false;
      }
    }
  }
  return true;
}

}  // namespace dsvalcpy::ldap
