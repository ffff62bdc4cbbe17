// Preparation of CREATE TABLE, CREATE INDEX and ALTER TABLE: the parsed column and index
// records become the field and index definitions the cursor's CreateTable, AlterTable and
// AddSecondaryIndex take. Nothing is written here.
#include "engine/sql/varnexsq_tablestructure.h"

#include <algorithm>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_exprverifier.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

constexpr size_t kMaxFields = 1024;
constexpr int kMaxIndexPositions = 1 + MaxSecondaryIndexes;

TVARNEXExprVerifier& Verifier(TVARNEXQueryManager& q) { return q.StatementManager()->ExpressionVerifier(); }

// The field number a column name of an index stands for: the first field of the list of
// that name, "RecordID" -1 and "RecordHash" -2 (tested after the first field).
uint16_t ResolveIndexColumn(TVARNEXQueryManager& q, const TVARNEXCreateIndex& index,
                            const TVARNEXCreateIndexField& column) {
  auto special = [&](uint16_t& number) {
    if (SameTextValues(column.FieldName, "RecordID")) number = RecordIDFieldNum;
    else if (SameTextValues(column.FieldName, "RecordHash")) number = RecordHashFieldNum;
    else return false;
    return true;
  };
  uint16_t number = 0;
  for (uint16_t i = 0; i < q.FieldCount; ++i) {
    if (i == 1 && special(number)) return number;
    const TVARNEXFieldDefinition& d = q.FieldDefinitions[i];
    if (SameTextValues(d.FieldName.Get(), column.FieldName)) return d.FieldNum;
  }
  if (q.FieldCount <= 1 && special(number)) return number;
  TVARNEXTokenTypeSet field;
  field.set(etFIELD);
  if (column.ExpressionTokens) Verifier(q).ExpectedTokenTypesError(column.ExpressionTokens.get(), field);
  Verifier(q).GeneralError(index.Line, index.Column, "Invalid field " + column.FieldName);
}

// One index definition from its record, columns resolved against the current field list.
void FillIndexDefinition(TVARNEXQueryManager& q, const TVARNEXCreateIndex& index, TVARNEXIndexDefinition& d) {
  if (index.FieldsList.size() > size_t(MaxKeyFields))
    Verifier(q).GeneralError(index.Line, index.Column,
                             "Maximum number of index columns (" + std::to_string(MaxKeyFields) + ") exceeded");
  d = TVARNEXIndexDefinition{};
  d.IndexName.Set(index.IndexName);
  d.KeyUnique = index.Unique ? 1 : 0;
  d.KeyCaseInsensitive = index.CaseInsensitive ? 1 : 0;
  d.KeyCompressionType = index.CompressionLevel;
  d.NoKeyStatistics = index.NoKeyStats ? 1 : 0;
  d.KeyFieldCount = uint8_t(index.FieldsList.size());
  for (size_t k = 0; k < index.FieldsList.size(); ++k) {
    const TVARNEXCreateIndexField& column = *index.FieldsList[k];
    d.KeyFields[k] = ResolveIndexColumn(q, index, column);
    if (column.Descending) {
      d.KeyDescendingFields[k] = 1;
      d.KeyDescending = 1;
    }
  }
}

TVARNEXIndexDefinition AutomaticPrimaryIndex() {
  TVARNEXIndexDefinition d{};
  d.KeyFieldCount = 1;
  d.KeyFields[0] = RecordIDFieldNum;
  return d;
}

void FillTextIndex(TVARNEXQueryManager& q) {
  const TVARNEXCreateIndex& text = *q.CreateTextIndex;
  TVARNEXIndexDefinition& d = q.IndexDefinitions[TextIndexSlot];
  FillIndexDefinition(q, text, d);
  d.IndexName.Set(TextIndexName);
  d.KeyUnique = 0;
  d.KeyDescending = 0;
  std::fill(std::begin(d.KeyDescendingFields), std::end(d.KeyDescendingFields), uint8_t(0));
  d.KeyCaseInsensitive = 0;
  d.KeyCompressionType = 3;
  d.NoKeyStatistics = 1;
}

// Type, sizes and the settings a column record gives (all of them for a new field, only
// those it sets for REDEFINE). Returns whether anything was given.
bool ApplyColumn(const TVARNEXCreateField& f, TVARNEXFieldDefinition& d, bool all) {
  bool changed = false;
  if (all || f.DataType != 0) {
    d.DataType = f.DataType;
    d.SubType = f.SubType;
    d.Length = 0;
    d.Decimals = 0;
    if (f.DataType == dtString || f.DataType == dtBytes || f.DataType == dtVarBytes) d.Length = f.Length;
    if (f.DataType == dtBCD) d.Decimals = f.Decimals;
    changed = true;
  }
  if (all) d.FieldName.Set(f.FieldName);
  if (!all && !f.NewFieldName.empty()) {
    d.FieldName.Set(f.NewFieldName);
    changed = true;
  }
  auto text = [&](bool set, const std::string& value, auto& target) {
    if (!all && !set) return;
    target.Set(value);
    changed = true;
  };
  text(f.DescriptionSet, f.Description, d.Description);
  text(f.DefaultValueSet, f.DefaultValue, d.Default);
  text(f.MinimumValueSet, f.MinimumValue, d.Minimum);
  text(f.MaximumValueSet, f.MaximumValue, d.Maximum);
  if (all || f.CharCaseSet) {
    d.CharCase = f.CharCase;
    changed = true;
  }
  if (all || f.RequiredSet) {
    d.Required = f.Required ? 1 : 0;
    changed = true;
  }
  if (all || f.CompressionSet) {
    d.Compression = f.Compression;
    changed = true;
  }
  return changed;
}

int FindField(const TVARNEXQueryManager& q, const std::string& name) {
  for (uint16_t i = 0; i < q.FieldCount; ++i)
    if (SameTextValues(q.FieldDefinitions[i].FieldName.Get(), name)) return i;
  return -1;
}

[[noreturn]] void UnknownField(TVARNEXQueryManager& q, const TVARNEXCreateField& f) {
  TVARNEXTokenTypeSet field;
  field.set(etFIELD);
  Verifier(q).ExpectedTokenTypesError(f.ExpressionTokens.get(), field);
}

void CheckFieldCapacity(TVARNEXQueryManager& q, const TVARNEXCreateField& f) {
  if (q.FieldCount < kMaxFields) return;
  Verifier(q).GeneralError(f.ExpressionTokens.get(),
                           "Maximum number of columns (" + std::to_string(kMaxFields) + ") exceeded");
}

// The result cursor of a table statement: flagged for a system open of the table.
void FlagSystemOpen(TVARNEXCursor& c) {
  c.ResultSet = false;
  c.Temporary = false;
  c.SystemOpen = true;
}

}  // namespace

void TVARNEXQueryManager::ClearDefinitions() {
  FieldDefinitions.clear();
  FieldCount = 0;
  IndexDefinitions.assign(MaxIndexSlots, TVARNEXIndexDefinition{});
  IndexCount = 0;
}

void PrepareCreateTable(TVARNEXQueryManager& q) {
  q.ClearDefinitions();
  q.OpenResultCursor();
  for (size_t i = 0; i < q.CreateFields.size(); ++i) {
    TVARNEXCreateField& f = *q.CreateFields[i];
    CheckFieldCapacity(q, f);
    f.FieldNum = uint16_t(i + 1);
    TVARNEXFieldDefinition d{};
    d.FieldNum = f.FieldNum;
    ApplyColumn(f, d, true);
    q.FieldDefinitions.push_back(d);
    ++q.FieldCount;
  }
  if (q.CreateIndexes.empty()) {
    q.IndexDefinitions[0] = AutomaticPrimaryIndex();
  } else {
    // A PRIMARY KEY clause (a record without an index name) is the primary index wherever it
    // stands; the other records follow in parse order.
    std::vector<const TVARNEXCreateIndex*> order;
    for (const auto& x : q.CreateIndexes)
      if (x->IndexName.empty() && order.empty()) order.push_back(x.get());
    for (const auto& x : q.CreateIndexes)
      if (order.empty() || x.get() != order[0]) order.push_back(x.get());
    for (size_t k = 0; k < order.size(); ++k) {
      if (k >= size_t(kMaxIndexPositions))
        Verifier(q).GeneralError(order[k]->Line, order[k]->Column,
                                 "Maximum number of indexes (" + std::to_string(kMaxIndexPositions) + ") exceeded");
      FillIndexDefinition(q, *order[k], q.IndexDefinitions[k]);
    }
    q.IndexCount = uint8_t(order.size() - 1);
  }
  if (q.CreateTextIndex) FillTextIndex(q);
}

void PrepareCreateIndex(TVARNEXQueryManager& q) {
  q.ClearDefinitions();
  q.OpenResultCursor();
  TVARNEXCursor& c = *q.ResultCursor;
  FlagSystemOpen(c);
  // Shared: CREATE INDEX IF NOT EXISTS of an existing index never holds the table alone.
  c.Exclusive = false;
  c.OpenCursor();
  TVARNEXScopeGuard close([&] {
    if (c.IsOpen()) c.CloseCursor();
  });
  for (uint16_t i = 1; i <= c.PhysicalFieldCount(); ++i) {
    q.FieldDefinitions.push_back(*c.GetPhysicalFieldDefinitionByPos(i));
    ++q.FieldCount;
  }
  FillIndexDefinition(q, *q.CreateIndexes.at(0), q.IndexDefinitions[0]);
  close.Run();
}

void PrepareAlterTable(TVARNEXQueryManager& q) {
  q.ClearDefinitions();
  q.OpenResultCursor();
  TVARNEXCursor& c = *q.ResultCursor;
  FlagSystemOpen(c);
  if (q.OnlyIfExists && !q.ResultDatabaseManager->TableExists(c.TableName(), false, false)) return;
  c.Exclusive = true;
  c.OpenCursor();
  TVARNEXScopeGuard close([&] {
    if (c.IsOpen()) c.CloseCursor();
  });

  // Table settings: what the statement gives changes the structure, the rest is kept.
  auto keep = [&](bool given, auto& value, auto current) {
    if (given) q.StructureAltered = true;
    else value = current;
  };
  keep(q.EncryptedSet, q.Encrypted, c.Encrypted());
  keep(q.LocaleIDSet, q.LocaleID, c.GetLocaleID());
  keep(q.IndexPageSizeSet, q.IndexPageSize, c.IndexPageSize());
  keep(q.BlobBlockSizeSet, q.BlobBlockSize, c.BlobBlockSize());
  keep(q.DescriptionSet, q.Description, c.Description());
  keep(q.UserMajorVersionSet, q.UserMajorVersion, int32_t(c.UserMajorVersion()));
  keep(q.UserMinorVersionSet, q.UserMinorVersion, int32_t(c.UserMinorVersion()));
  if (q.StopWordsSet || q.SpaceCharsSet || q.IncludeCharsSet) q.StructureAltered = true;

  uint16_t highest = 0;
  for (uint16_t i = 1; i <= c.PhysicalFieldCount(); ++i) {
    const TVARNEXFieldDefinition& d = *c.GetPhysicalFieldDefinitionByPos(i);
    if (d.Hidden) break;
    q.FieldDefinitions.push_back(d);
    ++q.FieldCount;
    highest = std::max(highest, d.FieldNum);
  }

  for (const auto& record : q.CreateFields) {
    TVARNEXCreateField& f = *record;
    const int at = FindField(q, f.FieldName);
    if (f.AddField) {
      f.FieldNum = uint16_t(q.FieldCount + 1);
      if (at >= 0) {
        if (f.OnlyIfNotExists) continue;
        Verifier(q).GeneralError(f.ExpressionTokens.get(), "Duplicate " + f.FieldName + " column not allowed");
      }
      CheckFieldCapacity(q, f);
      q.StructureAltered = true;
      TVARNEXFieldDefinition d{};
      d.FieldNum = ++highest;
      ApplyColumn(f, d, true);
      const size_t pos = f.AtPos != 0 && f.AtPos <= q.FieldCount + 1u ? f.AtPos - 1u : q.FieldCount;
      q.FieldDefinitions.insert(q.FieldDefinitions.begin() + long(pos), d);
      ++q.FieldCount;
    } else if (f.RedefineField) {
      if (at < 0) {
        if (f.OnlyIfExists) continue;
        UnknownField(q, f);
      }
      f.FieldNum = q.FieldDefinitions[size_t(at)].FieldNum;
      size_t pos = size_t(at);
      if (f.AtPos != 0) {
        const TVARNEXFieldDefinition moved = q.FieldDefinitions[pos];
        q.FieldDefinitions.erase(q.FieldDefinitions.begin() + long(pos));
        pos = f.AtPos <= q.FieldCount ? f.AtPos - 1u : q.FieldDefinitions.size();
        q.FieldDefinitions.insert(q.FieldDefinitions.begin() + long(pos), moved);
        if (pos != size_t(at)) q.StructureAltered = true;
      }
      if (ApplyColumn(f, q.FieldDefinitions[pos], false)) q.StructureAltered = true;
    } else if (f.DropField) {
      if (at < 0) {
        if (f.OnlyIfExists) continue;
        UnknownField(q, f);
      }
      q.StructureAltered = true;
      q.FieldDefinitions.erase(q.FieldDefinitions.begin() + at);
      --q.FieldCount;
    }
  }

  q.IndexCount = c.IndexCount();
  for (int p = 0; p <= q.IndexCount && p < TextIndexSlot; ++p) q.IndexDefinitions[size_t(p)] = *c.GetIndexDefinition(p);
  bool ownPrimary = !c.AutoPrimaryIndex();
  for (const auto& record : q.CreateIndexes) {
    const TVARNEXCreateIndex& x = *record;
    q.StructureAltered = true;
    if (x.DropIndex) {
      q.IndexDefinitions[0] = AutomaticPrimaryIndex();
      ownPrimary = false;
      continue;
    }
    if (x.AddIndex && ownPrimary)
      Verifier(q).GeneralError(x.Line, x.Column, "Cannot REDEFINE an existing primary index using the ADD keyword");
    FillIndexDefinition(q, x, q.IndexDefinitions[0]);
    q.IndexDefinitions[0].KeyDescending = 0;
    ownPrimary = true;
  }

  q.IndexDefinitions[TextIndexSlot] = *c.GetIndexDefinition(TextIndexSlot);
  if (q.CreateTextIndex) {
    FillTextIndex(q);
    q.StructureAltered = true;
  }
  close.Run();
}

}  // namespace varnex
