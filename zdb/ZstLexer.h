// Splits a ZST statement text into words, string literals and punctuation.
#ifndef MORVANE_ZDB_ZSTLEXER_H
#define MORVANE_ZDB_ZSTLEXER_H

#include <string>
#include <vector>

#include "zdb/ZstAst.h"

namespace zdb {

struct ZstToken {
  enum Kind {
    Word,        // letters, digits and "_": names, keywords, numbers
    String,      // a string literal; text holds it with its escapes resolved
    Punct,       // one of ; , . ( ) { } < > = -
    ColonColon,  // ::
    End          // after the last token
  };
  Kind kind = End;
  std::string text;
  SourcePosition position;
};

// Throws Error(ZDB_E_SYNTAX) for a character that starts no token, a lone ":", an unknown escape and an
// unterminated string literal.
std::vector<ZstToken> tokenizeZst(const std::string& text);

// "Syntax error at line L, column C: " + what.
std::string syntaxErrorText(const SourcePosition& position, const std::string& what);

}  // namespace zdb

#endif  // MORVANE_ZDB_ZSTLEXER_H
