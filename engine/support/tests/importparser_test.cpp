// The import text tokenizer: values, quotes, delimiters, line breaks and its errors.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/support/varnexlb_importparser.h"

namespace varnex {
namespace {

using Tokens = std::vector<std::pair<int, std::string>>;

// Collects kind and text of each token up to itEnd. The limit of 100 rounds keeps a parser that
// stops advancing from hanging the test.
Tokens Split(const char* text, char delimiter = ',') {
  TVARNEXImportParser parser(nullptr);
  parser.SetFieldDelimiter(delimiter);
  parser.SetExpression(text);
  Tokens out;
  for (int guard = 0; guard < 100; ++guard) {
    const uint8_t kind = parser.NextToken();
    if (kind == itEnd) break;
    out.emplace_back(kind, parser.TokenAsString());
    // The line count moves only when the caller says so, hence this call after each line feed.
    if (kind == itLineFeed) parser.IncLine();
  }
  return out;
}

TEST(ImportParserTest, SplitsDelimitedLines) {
  struct Row {
    const char* text;
    char delimiter;
    Tokens tokens;
  };
  // A delimiter's kind is its own character code. Blanks before a value are dropped but those
  // after it are kept: "   a b  " gives "a b  ". A doubled quote inside quotes stands for one, and
  // a quote in the middle of a plain value is ordinary text.
  const Row rows[] = {
      {"a,'b,c',\"d\"\"e\"\r\n", ',',
       {{1, "a"}, {',', ","}, {3, "b,c"}, {',', ","}, {4, "d\"e"}, {13, "\r"}, {10, "\n"}}},
      {"   a b  ,x", ',', {{1, "a b  "}, {',', ","}, {1, "x"}}},
      {"", ',', {}},
      {",,", ',', {{',', ","}, {',', ","}}},
      {"1;2\n3", ';', {{1, "1"}, {';', ";"}, {1, "2"}, {10, "\n"}, {1, "3"}}},
      {"a\tb|'it''s'", '|', {{1, "a\tb"}, {'|', "|"}, {3, "it's"}}},
      {"ab'c,d", ',', {{1, "ab'c"}, {',', ","}, {1, "d"}}},
      {"''", ',', {{3, ""}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(Split(r.text, r.delimiter), r.tokens);
  }
}

TEST(ImportParserTest, UnclosedQuoteIsAnErrorAtTheQuote) {
  TVARNEXImportParser parser(nullptr);
  parser.SetErrorCode(11309);
  parser.SetErrorContext("import data");
  parser.SetErrorTableName("customers");
  const char* text = "a,b\r\nx,\"open\r\n";
  parser.SetExpression(text);
  try {
    for (;;) {
      const uint8_t kind = parser.NextToken();
      if (kind == itEnd) break;
      if (kind == itLineFeed) parser.IncLine();
    }
    FAIL() << "no error";
  } catch (const EVARNEXSupportError& e) {
    EXPECT_EQ(e.ErrorCode(), 11309);
    EXPECT_EQ(e.Details().Message, "Expected \" but instead found \"open in import data");
    EXPECT_EQ(e.Details().Line, 2u);
    EXPECT_EQ(e.Details().Column, 3u);
    EXPECT_EQ(e.Details().TableName, "customers");
  }
  // The other raisers.
  parser.SetExpression("");
  parser.NextToken();
  // With no token at hand the message says "Missing" and leaves out the "but instead found" part.
  EXPECT_THROW(parser.ExpectedExpressionError("field name"), EVARNEXSupportError);
  try {
    parser.ExpectedExpressionError("field name");
  } catch (const EVARNEXSupportError& e) {
    EXPECT_EQ(e.Details().Message, "Missing field name in import data");
  }
  parser.SetExpression("bad");
  parser.NextToken();
  try {
    parser.InvalidExpressionError();
  } catch (const EVARNEXSupportError& e) {
    EXPECT_EQ(e.Details().Message, "Invalid expression bad found  in import data");
  }
  // The symbol check ignores case and accepts the plain word bad, while the string check refuses
  // the same token.
  EXPECT_TRUE(parser.CheckTokenSymbol("BAD"));
  EXPECT_FALSE(parser.CheckTokenString("BAD"));
}

}  // namespace
}  // namespace varnex
