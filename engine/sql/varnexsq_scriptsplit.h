// Statement boundaries of an SQL script, found the way the SQL parser reads its tokens.
#ifndef TRIVOK_ENGINE_SQL_VARNEXSQ_SCRIPTSPLIT_H_
#define TRIVOK_ENGINE_SQL_VARNEXSQ_SCRIPTSPLIT_H_

#include <cstddef>
#include <string>

namespace varnex {

// Where the parser's next token starts from i, blanks and comments skipped; npos for a block
// comment without its end (the parser reports that one).
std::size_t SQLTokenStart(const std::string& t, std::size_t i);

// Where the text after the statement that starts at from begins: the first token after its
// ";". npos when the statement runs to the end of the text, or when the text holds what the
// parser refuses or stops at (the caller then parses the whole rest).
std::size_t SQLStatementEnd(const std::string& t, std::size_t from);

// Whether the text from `from` holds more than blanks and comments for the parser: a
// statement, or a block comment without its end (which the parser reports). The parser
// reads up to the first NUL character.
bool SQLHoldsStatement(const std::string& t, std::size_t from = 0);

}  // namespace varnex

#endif  // TRIVOK_ENGINE_SQL_VARNEXSQ_SCRIPTSPLIT_H_
