// The ZST tokenizer.
#include "zdb/ZstLexer.h"

#include <cstring>

#include "zdb/Error.h"
#include "zdbclient.h"

namespace zdb {
namespace {

// Cuts a statement text into tokens in one forward pass. Scanner keeps an index and a line and
// column position, which advance() moves together, so the position noted before a token is where
// it starts. run() picks the token kind by the first character and closes the list with an End
// token, on which the parser relies. The first bad character throws, so a caller gets the full
// list or none.
bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

class Scanner {
 public:
  explicit Scanner(const std::string& text) : text_(text) {}

  std::vector<ZstToken> run() {
    std::vector<ZstToken> tokens;
    while (true) {
      while (i_ < text_.size() && isSpace(text_[i_])) advance();
      ZstToken token;
      token.position = position_;
      if (i_ == text_.size()) {
        tokens.push_back(token);
        return tokens;
      }
      char c = text_[i_];
      if (isWordChar(c)) {
        token.kind = ZstToken::Word;
        while (i_ < text_.size() && isWordChar(text_[i_])) {
          token.text += text_[i_];
          advance();
        }
      } else if (c == '"') {
        token.kind = ZstToken::String;
        token.text = stringLiteral();
      } else if (c == ':') {
        // Both colons are checked before either is consumed, so the error points at the first one.
        if (i_ + 1 >= text_.size() || text_[i_ + 1] != ':') fail("a single \":\" (\"::\" joins class names)");
        token.kind = ZstToken::ColonColon;
        token.text = "::";
        advance();
        advance();
      } else if (std::strchr(";,.(){}<>=-", c) != nullptr) {
        token.kind = ZstToken::Punct;
        token.text = std::string(1, c);
        advance();
      } else {
        fail(std::string("unexpected character ") + describe(c));
      }
      tokens.push_back(std::move(token));
    }
  }

 private:
  void advance() {
    if (text_[i_] == '\n') {
      position_.line++;
      position_.column = 1;
    } else {
      // Columns count bytes: a tab adds one, a two-byte UTF-8 letter two.
      position_.column++;
    }
    i_++;
  }

  [[noreturn]] void fail(const std::string& what) {
    throw Error(ZDB_E_SYNTAX, syntaxErrorText(position_, what) + ".");
  }

  static std::string describe(char c) {
    // Without the cast a byte such as 0xE9 would be negative where char is signed; it is reported
    // as code 233.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) return "with code " + std::to_string(u);
    return std::string("\"") + c + "\"";
  }

  std::string stringLiteral() {
    SourcePosition start = position_;
    advance();
    std::string value;
    while (true) {
      if (i_ == text_.size()) {
        // The error points at the opening quote, since the end of the text says nothing about
        // where the literal began.
        position_ = start;
        fail("a string literal that is not closed");
      }
      char c = text_[i_];
      if (c == '"') {
        advance();
        return value;
      }
      if (c == '\\') {
        advance();
        // The text ends right after a backslash: the check at the top of the loop reports the open
        // literal.
        if (i_ == text_.size()) continue;
        char e = text_[i_];
        switch (e) {
          case '"':
          case '\\':
            value += e;
            break;
          case 'n':
            value += '\n';
            break;
          case 't':
            value += '\t';
            break;
          case 'r':
            value += '\r';
            break;
          default:
            fail(std::string("the unknown escape \\") + e + " (known: \\\" \\\\ \\n \\t \\r)");
        }
        advance();
        continue;
      }
      value += c;
      advance();
    }
  }

  // Only a reference, so the text has to outlive the Scanner.
  const std::string& text_;
  size_t i_ = 0;
  SourcePosition position_;
};

}  // namespace

std::string syntaxErrorText(const SourcePosition& position, const std::string& what) {
  return "Syntax error at line " + std::to_string(position.line) + ", column " +
         std::to_string(position.column) + ": " + what;
}

std::vector<ZstToken> tokenizeZst(const std::string& text) { return Scanner(text).run(); }

}  // namespace zdb
