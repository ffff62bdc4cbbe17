// Grammar of the table, index and maintenance statements of TVARNEXQueryManager.
#include "engine/sql/varnexsq_querymanager.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_exprparser.h"
#include "engine/support/varnexlb_exprverifier.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

bool IsStringType(uint8_t dataType) { return dataType == dtString; }

}  // namespace

void TVARNEXQueryManager::ParseIfExists() {
  if (!SkipSymbol("IF")) return;
  RequireSymbol("EXISTS");
  OnlyIfExists = true;
}

void TVARNEXQueryManager::ParseIfNotExists() {
  if (!SkipSymbol("IF")) return;
  RequireSymbol("NOT");
  RequireSymbol("EXISTS");
  OnlyIfNotExists = true;
}

TVARNEXExprToken* TVARNEXQueryManager::ParseColumnName() { return ParseFieldName(0); }

void TVARNEXQueryManager::ParseDataType(TVARNEXCreateField& field, bool required) {
  TVARNEXExprToken* t = field.ExpressionTokens.get();
  if (!P().ParseDataTypeExpression(t, 0, !required)) return;
  V().VerifyDataTypeToken(t);
  field.DataType = t->DataType();
  field.SubType = t->SubType();
  const int32_t size = t->DataSize();
  if (IsStringType(t->DataType())) field.Length = uint16_t(size > 0 ? size - 1 : 0);
  else if (t->DataType() == dtBytes || t->DataType() == dtVarBytes) field.Length = uint16_t(size);
  if (t->DataType() == dtBCD) field.Decimals = t->DataDecimals();
}

std::string TVARNEXQueryManager::ParseConstraintValue(const std::string& what) {
  TVARNEXExprParser& p = P();
  std::string sign;
  if (p.CheckToken('-') || p.CheckToken('+')) {
    sign = p.TokenLiteralString();
    p.NextToken();
  } else {
    const bool word = AtSymbol("CURRENT_DATE") || AtSymbol("CURRENT_TIME") || AtSymbol("CURRENT_TIMESTAMP") ||
                      AtSymbol("CURRENT_GUID") || AtSymbol("TRUE") || AtSymbol("FALSE");
    if (!word && !p.CheckToken(tkString) && !p.CheckToken(tkInteger) && !p.CheckToken(tkFloat)) Expected(what);
  }
  if (p.CheckToken(tkEnd)) Expected(what);
  const std::string text = sign + (p.CheckToken(tkString) ? p.TokenAsString() : p.TokenLiteralString());
  p.NextToken();
  return text;
}

void TVARNEXQueryManager::ParseColumnOptions(TVARNEXCreateField& f) {
  TVARNEXExprParser& p = P();
  if (SkipSymbol("DESCRIPTION")) {
    if (p.CheckToken(tkEnd)) Expected("description");
    f.Description = p.TokenAsString();
    f.DescriptionSet = true;
    p.NextToken();
  }
  if (SkipSymbol("NOT")) {
    RequireSymbol("NULL");
    f.Required = f.RequiredSet = true;
  } else if (SkipSymbol("NULLABLE")) {
    f.Required = false;
    f.RequiredSet = true;
  }
  if (AtSymbol("PRIMARY") || AtSymbol("UNIQUE")) {
    auto index = std::make_unique<TVARNEXCreateIndex>(this);
    index->Line = int32_t(p.CurLine());
    index->Column = p.CurColumn();
    if (SkipSymbol("PRIMARY")) {
      RequireSymbol("KEY");
    } else {
      p.NextToken();
      index->Unique = true;
      index->IndexName = f.FieldName;
    }
    auto column = std::make_unique<TVARNEXCreateIndexField>(this);
    column->FieldName = f.FieldName;
    column->ExpressionLiteral = f.ExpressionLiteral;
    index->FieldsList.push_back(std::move(column));
    CreateIndexes.push_back(std::move(index));
  }
  if (SkipSymbol("DEFAULT")) {
    f.DefaultValue = ParseConstraintValue("default expression");
    f.DefaultValueSet = true;
  }
  if (SkipSymbol("MIN") || SkipSymbol("MINIMUM")) {
    f.MinimumValue = ParseConstraintValue("minimum expression");
    f.MinimumValueSet = true;
  }
  if (SkipSymbol("MAX") || SkipSymbol("MAXIMUM")) {
    f.MaximumValue = ParseConstraintValue("maximum expression");
    f.MaximumValueSet = true;
  }
  if (SkipSymbol("CHARCASE")) {
    if (SkipSymbol("UPPER")) f.CharCase = 2;
    else if (SkipSymbol("LOWER")) f.CharCase = 1;
    else if (SkipSymbol("NOCHANGE")) f.CharCase = 0;
    else Expected("UPPER, LOWER, or NOCHANGE");
    f.CharCaseSet = true;
  }
  if (SkipSymbol("COMPRESS")) {
    const int32_t level = ParseInteger();
    f.Compression = uint8_t(level > 255 ? 255 : level);
    f.CompressionSet = true;
  }
}

void TVARNEXQueryManager::ParseIndexColumns(TVARNEXCreateIndex& index) {
  TVARNEXExprParser& p = P();
  if (!p.CheckToken('(')) Expected("(");
  p.NextToken();
  do {
    auto column = std::make_unique<TVARNEXCreateIndexField>(this);
    column->ExpressionTokens.reset(ParseColumnName());
    column->ExpressionLiteral = p.ExpressionAsString();
    column->FieldName = column->ExpressionTokens->FieldName();
    if (SkipSymbol("DESC") || SkipSymbol("DESCENDING")) column->Descending = true;
    else if (!SkipSymbol("ASC")) SkipSymbol("ASCENDING");
    index.FieldsList.push_back(std::move(column));
  } while (p.SkipToken(','));
  if (!p.CheckToken(')')) Expected(")");
  p.NextToken();
}

void TVARNEXQueryManager::ParseIndexOptions(TVARNEXCreateIndex& index) {
  if (SkipSymbol("COMPRESS")) {
    if (SkipSymbol("FULL")) index.CompressionLevel = 3;
    else if (SkipSymbol("DUPBYTE")) index.CompressionLevel = 1;
    else if (SkipSymbol("TRAILBYTE")) index.CompressionLevel = 2;
    else if (SkipSymbol("NONE")) index.CompressionLevel = 0;
    else Expected("FULL, DUPBYTE, TRAILBYTE, or NONE");
  }
  if (SkipSymbol("NOKEYSTATS")) index.NoKeyStats = true;
}

void TVARNEXQueryManager::ParsePrimaryKey(TVARNEXCreateIndex& index) {
  TVARNEXExprParser& p = P();
  index.Line = int32_t(p.CurLine());
  index.Column = p.CurColumn();
  if (SkipSymbol("CONSTRAINT")) {
    if (p.CheckToken(tkEnd)) Expected("constraint name");
    p.NextToken();
  }
  if (SkipSymbol("UNIQUE")) index.Unique = true;
  if (SkipSymbol("NOCASE")) index.CaseInsensitive = true;
  RequireSymbol("PRIMARY");
  RequireSymbol("KEY");
  ParseIndexColumns(index);
  ParseIndexOptions(index);
}

// A string constant gives its value; any other constant expression its text as written.
std::string TVARNEXQueryManager::ParseConstantText() {
  const bool isString = P().TokenIsString();
  const std::string text = P().TokenAsString();
  P().MarkExpression();
  TVARNEXOwnedExpr value(P().ParseExpression5(0));
  if (value->TokenType() == etCONST && isString) return text;
  if (value->TokenType() == etCONST || value->TokenType() == etFIELD) V().CheckConstantTokenType(value.get());
  return P().ExpressionAsString();
}

void TVARNEXQueryManager::ParseTextIndex() {
  TVARNEXExprParser& p = P();
  RequireSymbol("INDEX");
  CreateTextIndex = std::make_unique<TVARNEXCreateIndex>(this);
  CreateTextIndex->Line = int32_t(p.CurLine());
  CreateTextIndex->Column = p.CurColumn();
  if (!p.CheckToken('(')) Expected("(");
  p.NextToken();
  if (!p.CheckToken(')')) {
    do {
      auto column = std::make_unique<TVARNEXCreateIndexField>(this);
      column->ExpressionTokens.reset(ParseColumnName());
      column->ExpressionLiteral = p.ExpressionAsString();
      column->FieldName = column->ExpressionTokens->FieldName();
      if (SkipSymbol("DESC") || SkipSymbol("DESCENDING")) column->Descending = true;
      else if (!SkipSymbol("ASC")) SkipSymbol("ASCENDING");
      CreateTextIndex->FieldsList.push_back(std::move(column));
    } while (p.SkipToken(','));
    if (!p.CheckToken(')')) Expected(")");
  }
  p.NextToken();
  if (SkipSymbol("STOP")) {
    RequireSymbol("WORDS");
    const std::string text = ParseConstantText();
    StopWords.clear();
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && text[i] == ' ') ++i;
      size_t j = i;
      while (j < text.size() && text[j] != ' ') ++j;
      if (j > i) StopWords.push_back(text.substr(i, j - i));
      i = j;
    }
    StopWordsSet = true;
  }
  auto charSet = [&](TVARNEXCharSet& set) {
    set.reset();
    for (char c : ParseConstantText()) set.set(uint8_t(c));
  };
  if (SkipSymbol("SPACE")) {
    RequireSymbol("CHARS");
    charSet(SpaceChars);
    SpaceCharsSet = true;
  }
  if (SkipSymbol("INCLUDE")) {
    RequireSymbol("CHARS");
    charSet(IncludeChars);
    IncludeCharsSet = true;
  }
}

void TVARNEXQueryManager::ParseTableOptions(bool alter) {
  TVARNEXExprParser& p = P();
  if (SkipSymbol("TEXT")) ParseTextIndex();
  if (SkipSymbol("DESCRIPTION")) {
    if (p.CheckToken(tkEnd)) Expected("description");
    Description = p.TokenAsString();
    DescriptionSet = true;
    p.NextToken();
  }
  if (SkipSymbol("INDEX")) {
    RequireSymbol("PAGE");
    RequireSymbol("SIZE");
    IndexPageSize = ParseInteger();
    IndexPageSizeSet = true;
  }
  if (SkipSymbol("BLOB")) {
    RequireSymbol("BLOCK");
    RequireSymbol("SIZE");
    BlobBlockSize = ParseInteger();
    BlobBlockSizeSet = true;
  }
  if (SkipSymbol("LOCALE")) ParseLocale();
  if (AtSymbol("ENCRYPTED")) ParseEncrypted();
  for (int i = 0; i < 2 && SkipSymbol("USER"); ++i) {
    if (SkipSymbol("MAJOR")) {
      RequireSymbol("VERSION");
      UserMajorVersion = ParseInteger();
      UserMajorVersionSet = true;
    } else if (SkipSymbol("MINOR")) {
      RequireSymbol("VERSION");
      UserMinorVersion = ParseInteger();
      UserMinorVersionSet = true;
    } else {
      Expected("MAJOR or MINOR");
    }
  }
  if (SkipSymbol("LAST")) {
    RequireSymbol("AUTOINC");
    LastAutoInc = ParseInteger();
    StructureAltered = true;
  }
  if (alter && SkipSymbol("NOBACKUP")) NoBackups = true;
}

// ---- CREATE TABLE ---------------------------------------------------------------------------

void TVARNEXQueryManager::ParseCreateTable() {
  TVARNEXExprParser& p = P();
  ParseIfNotExists();
  ResultTableName = ParseTableName();
  if (!p.CheckToken('(')) Expected("(");
  p.NextToken();
  auto atTableLevel = [&] {
    return AtSymbol("CONSTRAINT") || AtSymbol("PRIMARY") || AtSymbol("UNIQUE") || AtSymbol("NOCASE") ||
           AtSymbol("TEXT") || AtSymbol("DESCRIPTION") || AtSymbol("BLOB") || AtSymbol("LOCALE") ||
           AtSymbol("ENCRYPTED") || AtSymbol("USER") || p.CheckToken(')');
  };
  while (!atTableLevel()) {
    CreateFields.push_back(std::make_unique<TVARNEXCreateField>(this));
    TVARNEXCreateField& f = *CreateFields.back();
    f.ExpressionTokens.reset(ParseColumnName());
    f.ExpressionLiteral = p.ExpressionAsString();
    f.FieldName = f.ExpressionTokens->FieldName();
    ParseDataType(f, true);
    if (!p.CheckToken(',')) ParseColumnOptions(f);
    if (!p.SkipToken(',')) break;
  }
  if (AtSymbol("CONSTRAINT") || AtSymbol("PRIMARY") || AtSymbol("UNIQUE") || AtSymbol("NOCASE")) {
    CreateIndexes.push_back(std::make_unique<TVARNEXCreateIndex>(this));
    ParsePrimaryKey(*CreateIndexes.back());
  }
  ParseTableOptions(false);
  if (!p.CheckToken(')')) Expected(")");
  p.NextToken();
  ParseEndOfStatement();
}

// ---- CREATE INDEX ---------------------------------------------------------------------------

void TVARNEXQueryManager::ParseCreateIndex() {
  TVARNEXExprParser& p = P();
  auto index = std::make_unique<TVARNEXCreateIndex>(this);
  index->Unique = UniqueIndex;
  index->CaseInsensitive = NoCaseIndex;
  if (UniqueIndex || NoCaseIndex) {
    for (;;) {
      if (SkipSymbol("UNIQUE")) index->Unique = true;
      else if (SkipSymbol("NOCASE")) index->CaseInsensitive = true;
      else break;
    }
    RequireSymbol("INDEX");
  }
  ParseIfNotExists();
  index->Line = int32_t(p.CurLine());
  index->Column = p.CurColumn();
  index->IndexName = ParseName("index name");
  RequireSymbol("ON");
  ResultTableName = ParseTableName();
  TVARNEXCreateIndex& held = *index;
  CreateIndexes.push_back(std::move(index));
  ParseIndexColumns(held);
  ParseIndexOptions(held);
  ParseEndOfStatement();
}

// ---- ALTER TABLE ----------------------------------------------------------------------------

void TVARNEXQueryManager::ParseAlterTable() {
  TVARNEXExprParser& p = P();
  ParseIfExists();
  ResultTableName = ParseTableName();
  auto atAction = [&] { return AtSymbol("ADD") || AtSymbol("REDEFINE") || AtSymbol("DROP"); };
  auto atKey = [&] { return AtSymbol("CONSTRAINT") || AtSymbol("PRIMARY") || AtSymbol("UNIQUE") || AtSymbol("NOCASE"); };
  static const char* const kNotNewName[] = {"AT", "DESCRIPTION", "NOT", "NULLABLE", "DEFAULT", "MIN", "MINIMUM",
                                            "MAX", "MAXIMUM", "CHARCASE", "COMPRESS", "TEXT", "STOP", "SPACE",
                                            "INCLUDE", "INDEX", "BLOB", "LOCALE", "ENCRYPTED", "USER", "LAST",
                                            "NOBACKUP"};
  while (atAction()) {
    const bool add = AtSymbol("ADD");
    const bool redefine = AtSymbol("REDEFINE");
    p.NextToken();
    if ((add || redefine) && atKey()) {
      CreateIndexes.push_back(std::make_unique<TVARNEXCreateIndex>(this));
      TVARNEXCreateIndex& index = *CreateIndexes.back();
      ParsePrimaryKey(index);
      index.AddIndex = add;
      index.RedefineIndex = redefine;
    } else if (!add && !redefine && (AtSymbol("CONSTRAINT") || AtSymbol("PRIMARY"))) {
      CreateIndexes.push_back(std::make_unique<TVARNEXCreateIndex>(this));
      TVARNEXCreateIndex& index = *CreateIndexes.back();
      index.Line = int32_t(p.CurLine());
      index.Column = p.CurColumn();
      if (SkipSymbol("CONSTRAINT")) {
        if (p.CheckToken(tkEnd)) Expected("constraint name");
        p.NextToken();
      }
      RequireSymbol("PRIMARY");
      RequireSymbol("KEY");
      index.DropIndex = true;
    } else {
      SkipSymbol("COLUMN");
      CreateFields.push_back(std::make_unique<TVARNEXCreateField>(this));
      TVARNEXCreateField& f = *CreateFields.back();
      if (SkipSymbol("IF")) {
        if (add) {
          RequireSymbol("NOT");
          f.OnlyIfNotExists = true;
        } else {
          f.OnlyIfExists = true;
        }
        RequireSymbol("EXISTS");
      }
      f.ExpressionTokens.reset(ParseColumnName());
      f.ExpressionLiteral = p.ExpressionAsString();
      f.FieldName = f.ExpressionTokens->FieldName();
      if (add) {
        f.AddField = true;
        ParseDataType(f, true);
      } else if (redefine) {
        f.RedefineField = true;
        ParseDataType(f, false);
        bool newName = !p.CheckToken(tkEnd) && !p.CheckToken(';') && !p.CheckToken(',');
        for (const char* w : kNotNewName)
          if (AtSymbol(w)) newName = false;
        if (newName) {
          f.NewExpressionTokens.reset(ParseColumnName());
          f.NewExpressionLiteral = p.ExpressionAsString();
          f.NewFieldName = f.NewExpressionTokens->FieldName();
          // The type goes with the column token.
          std::swap(f.ExpressionTokens, f.NewExpressionTokens);
          ParseDataType(f, false);
          std::swap(f.ExpressionTokens, f.NewExpressionTokens);
        }
      } else {
        f.DropField = true;
        TVARNEXCreateField ignored(this);
        ignored.ExpressionTokens.reset(new TVARNEXExprToken);
        ParseDataType(ignored, false);
      }
      if (!f.DropField && !p.CheckToken(',')) {
        if (SkipSymbol("AT")) f.AtPos = uint16_t(std::min<int32_t>(ParseInteger(), UINT16_MAX));
        ParseColumnOptions(f);
      }
    }
    if (p.CheckToken(',')) {
      p.NextToken();
      if (!atAction()) break;
    }
  }
  ParseTableOptions(true);
  ParseEndOfStatement();
}

// ---- Other table statements ---------------------------------------------------------------

void TVARNEXQueryManager::ParseDropIndex() {
  ParseIfExists();
  ResultTableName = ParseTableName();
  if (P().SkipToken('.')) ResultIndexName = ParseName("index name");
  ParseEndOfStatement();
}

void TVARNEXQueryManager::ParseTableMaintenance() {
  ParseIfExists();
  ResultTableName = ParseTableName();
  if (QueryType == qtOptimizeTable) {
    if (SkipSymbol("ON")) ResultIndexName = ParseName("index name");
    if (SkipSymbol("NOBACKUP")) NoBackups = true;
  } else if (QueryType == qtRepairTable) {
    if (SkipSymbol("FORCEINDEXREBUILD")) ForceIndexRebuild = true;
  }
  ParseEndOfStatement();
}

void TVARNEXQueryManager::ParseRenameTable() {
  ParseIfExists();
  ResultTableName = ParseTableName();
  RequireSymbol("TO");
  NewResultTableName = ParseTableName();
  ParseEndOfStatement();
}

char TVARNEXQueryManager::ParseCharacter() {
  TVARNEXOwnedExpr t(P().ParseExpression8(0));
  TVARNEXExprToken* raw = t.get();
  V().CheckConstantTokenType(raw);
  if (raw->IsNull() || raw->Value() == nullptr || raw->ValueBufferSize() < 1) return 0;
  return char(raw->Value()[0]);
}

void TVARNEXQueryManager::ParseTransfer() {
  TVARNEXExprParser& p = P();
  ParseIfExists();
  ResultTableName = ParseTableName();
  if (SkipSymbol("EXCLUSIVE")) ResultExclusive = true;
  RequireSymbol(QueryType == qtExportTable ? "TO" : "FROM");
  ResultFile = ParseName("file name");
  Delimiter = ',';
  if (SkipSymbol("DELIMITER")) Delimiter = ParseCharacter();
  if (SkipSymbol("WITH")) {
    RequireSymbol("HEADERS");
    Headers = true;
  }
  if (SkipSymbol("COLUMNS")) {
    if (!p.CheckToken('(')) Expected("(");
    p.NextToken();
    if (!Fields) Fields = std::make_unique<std::vector<std::string>>();
    do Fields->push_back(ParseName("column name"));
    while (p.SkipToken(','));
    if (!p.CheckToken(')')) Expected(")");
    p.NextToken();
  }
  if (SkipSymbol("DATE")) {
    if (!p.TokenIsString()) Expected("date format string");
    DateFormat = p.TokenAsString();
    p.NextToken();
  }
  if (SkipSymbol("TIME")) {
    if (!p.TokenIsString()) Expected("time format string");
    TimeFormat = p.TokenAsString();
    p.NextToken();
  }
  if (SkipSymbol("DECIMAL")) DecSeparator = ParseCharacter();
  ParseEndOfStatement();
}

}  // namespace varnex
