// UNION, INTERSECT and EXCEPT (with or without ALL): the column checks at preparation and
// the combination of the merged queries' rows into the statement's result table through a
// temporary "Merge" index on the record hash.
#include <algorithm>
#include <cstring>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/sql/varnexsq_querymanager.h"
#include "engine/sql/varnexsq_statement.h"
#include "engine/storage/varnexen_datafile.h"
#include "engine/support/varnexcn.h"
#include "engine/support/varnexlb_convert.h"
#include "engine/support/varnexlb_exprverifier.h"
#include "engine/support/varnexlb_scopeguard.h"
#include "engine/support/varnexlb_values.h"

namespace varnex {

namespace {

// Creating, selecting, checking for and deleting the index all go through this one name, so they
// have to agree.
constexpr const char* kMergeIndexName = "Merge";
constexpr const char* kIntersectMarkName = "Sys__Intersect__Mark";
// Large enough for any non-blob field value and for ConvertFieldData's work area.
constexpr size_t kValueBufferSize = 1024;

// Decides whether a merge step ends with the sweep that deletes unmarked rows.
bool IsIntersect(TVARNEXMergeType kind) {
  return kind == TVARNEXMergeType::mtIntersect || kind == TVARNEXMergeType::mtIntersectAll;
}

// The kinds without ALL. The answer sets the uniqueness of the "Merge" index, the way findRow
// searches and whether BLOB columns are refused, so these three stay in step.
bool IsUniqueKind(TVARNEXMergeType kind) {
  return kind == TVARNEXMergeType::mtUnion || kind == TVARNEXMergeType::mtIntersect ||
         kind == TVARNEXMergeType::mtExcept;
}

// The visible columns of a result or live cursor, in order.
std::vector<const TVARNEXFieldDefinition*> VisibleColumns(TVARNEXCursor& c) {
  std::vector<const TVARNEXFieldDefinition*> out;
  // Field positions count from 1. Hidden columns are left out, so the k-th entries of two such
  // lists pair up as the k-th visible columns of two queries.
  for (int k = 1; k <= c.FieldCount(); ++k) {
    const TVARNEXFieldDefinition* d = c.GetFieldDefinitionByPos(k);
    if (!d->Hidden) out.push_back(d);
  }
  return out;
}

uint16_t IntersectMarkField(TVARNEXCursor& c) {
  const std::string prefix = kIntersectMarkName;
  for (int k = 1; k <= c.FieldCount(); ++k) {
    const TVARNEXFieldDefinition* d = c.GetFieldDefinitionByPos(k);
    // Matching on the prefix also accepts a name with something appended to it. A result of 0
    // means that the cursor has no mark column.
    if (d->Hidden && d->FieldName.Get().rfind(prefix, 0) == 0) return d->FieldNum;
  }
  return 0;
}

bool Marked(TVARNEXCursor& c, uint16_t mark, const uint8_t* record) {
  uint8_t value[8] = {};
  bool blank = true;
  c.GetField(mark, record, value, blank);
  // A blank mark counts as unmarked, which is why PutMark can clear a mark by storing a null.
  return !blank && value[0] != 0;
}

void PutMark(TVARNEXCursor& c, uint16_t mark, uint8_t* record, bool on) {
  const uint8_t value[8] = {uint8_t(on ? 1 : 0)};
  c.PutField(mark, record, on ? value : nullptr);
}

// A typed stand-in for a column in the verifier's type checks, at the column's position.
void TypeLike(TVARNEXExprToken& t, const TVARNEXFieldDefinition& d, const TVARNEXExprToken* at) {
  t.SetTokenType(etFIELD);
  t.SetFieldName(d.FieldName.Get());
  t.SetTokenLiteral(d.FieldName.Get());
  t.SetDataType(d.DataType);
  t.SetSubType(d.SubType);
  t.SetDataSize(d.DataSize);
  t.SetDataDecimals(d.DataDecimals);
  if (at) {
    t.SetLine(at->Line());
    t.SetColumn(at->Column());
  }
}

}  // namespace

// Holds each merged query that has a result cursor against this query's visible columns: first the
// count, then BLOB use, then the types pair by pair. The pairwise loop indexes both lists by this
// query's count, so the count check has to come first.
void TVARNEXQueryManager::CheckMergeColumns() {
  std::vector<TVARNEXResultField*> own;
  for (auto& f : ResultFields)
    if (!f->IsHidden) own.push_back(f.get());
  for (auto& m : MergeQueries) {
    TVARNEXQueryManager& q = *m;
    if (!q.ResultCursor) continue;
    const std::vector<const TVARNEXFieldDefinition*> theirs = VisibleColumns(*q.ResultCursor);
    // Position of the merged query's k-th column (its last one past its end).
    auto tokenAt = [&](size_t k) -> TVARNEXExprToken* {
      // With no fields, size() - 1 would wrap around to a huge index, hence the early null.
      if (q.ResultFields.empty()) return nullptr;
      return q.ResultFields[std::min(k, q.ResultFields.size() - 1)]->ExpressionTokens.get();
    };
    // Points at the first surplus column or, if the merged query is short, at its last. With 2
    // columns here and 3 there the index is 2, the third column; with 3 here and 2 there, index 2
    // is clamped to 1.
    if (theirs.size() != own.size())
      VerifierError(tokenAt(std::min(own.size(), theirs.size())),
                    "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match");
    if (HasBlobFields && IsUniqueKind(q.MergeType))
      for (TVARNEXResultField* f : own)
        if (f->ResultDataType == dtBlob)
          VerifierError(f->ExpressionTokens.get(),
                        "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries "
                        "containing BLOB columns");
    for (size_t k = 0; k < own.size(); ++k) {
      TVARNEXExprToken left, right;
      TVARNEXFieldDefinition mine{};
      mine.DataType = own[k]->ResultDataType;
      mine.SubType = own[k]->ResultSubType;
      mine.DataSize = own[k]->ResultDataSize;
      mine.DataDecimals = own[k]->ResultDataDecimals;
      mine.FieldName.Set(own[k]->ResultName);
      TypeLike(left, mine, own[k]->ExpressionTokens.get());
      TypeLike(right, *theirs[k], tokenAt(k));
      V().CheckArgumentTypes(&left, &right, false, false);
      if (left.DataType() == dtBlob || right.DataType() == dtBlob) {
        V().CheckBlobTypes(&left, false);
        V().CheckBlobTypes(&right, false);
      }
    }
  }
}

// Keys the result table on the record hash alone. The kinds without ALL get a unique key, the ALL
// kinds one that admits repeated hashes. The index is then made current, because the searches in
// MergeResults run on the cursor's active index.
void TVARNEXQueryManager::AddMergeIndex(TVARNEXMergeType kind) {
  TVARNEXIndexDefinition d{};
  d.IndexName.Set(kMergeIndexName);
  d.KeyUnique = IsUniqueKind(kind) ? 1 : 0;
  d.KeyCompressionType = 1;
  d.NoKeyStatistics = 1;
  d.KeyFieldCount = 1;
  d.KeyFields[0] = RecordHashFieldNum;
  ResultCursor->AddSecondaryIndex(d, true, false, false);
  ResultCursor->SetIndexName(kMergeIndexName);
}

void TVARNEXQueryManager::DropMergeIndex() {
  TVARNEXCursor& c = *ResultCursor;
  if (!c.IndexExists(kMergeIndexName)) return;
  // The "Merge" index may be the active one, so the cursor moves to position 0 before it is
  // deleted.
  c.SetIndexPos(0);
  c.DeleteIndex(kMergeIndexName);
  c.SetIndexPos(0);
}

// Applies the merged queries one after another, each to the result left by the previous ones, so
// the order of MergeQueries matters. Each step reads the merged query's rows, converts them to
// this result's column types, and appends, marks or deletes rows here. The TOP limit is applied at
// the end, to the combined rows.
void TVARNEXQueryManager::MergeResults() {
  if (MergeQueries.empty()) return;
  TVARNEXCursor& c = *ResultCursor;
  c.ForceRefresh();
  const std::vector<const TVARNEXFieldDefinition*> target = VisibleColumns(c);
  const uint16_t mark = IntersectMarkField(c);
  // Looks at the last merged query alone. A UNION ALL step does without the index if the last step
  // is also UNION ALL; in UNION ALL followed by UNION, the first step gets a non-unique index.
  const bool allUnionAll = MergeQueries.back()->MergeType == TVARNEXMergeType::mtUnionAll;
  std::vector<uint8_t> record(c.RecordSize()), found(c.RecordSize());
  std::vector<uint8_t> value(kValueBufferSize);
  std::vector<uint8_t> blob;

  for (size_t m = 0; m < MergeQueries.size(); ++m) {
    TVARNEXQueryManager& q = *MergeQueries[m];
    const TVARNEXMergeType kind = q.MergeType;
    // Also on an error: no range and no "Merge" index stay behind.
    TVARNEXScopeGuard drop([&] {
      c.ResetRange();
      DropMergeIndex();
    });
    if (!(kind == TVARNEXMergeType::mtUnionAll && allUnionAll)) AddMergeIndex(kind);
    const bool indexed = c.IndexExists(kMergeIndexName);
    TVARNEXCursor& s = *q.ResultCursor;
    const std::vector<const TVARNEXFieldDefinition*> source = VisibleColumns(s);
    std::vector<uint8_t> in(s.RecordSize());

    // The merged row in the statement's column types (blobs only when it is appended).
    auto fill = [&](bool blobs) {
      // Columns pair by position, not by name.
      for (size_t k = 0; k < target.size() && k < source.size(); ++k) {
        const TVARNEXFieldDefinition& from = *source[k];
        const TVARNEXFieldDefinition& to = *target[k];
        if (to.DataType == dtBlob) {
          if (!blobs) continue;
          if (from.DataType != dtBlob) ExecuteError("Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation");
          const uint32_t size = s.OpenBlob(from.FieldNum, in.data(), 0);
          // The source BLOB is released on each way out of this branch, the early continue and an
          // exception included.
          TVARNEXScopeGuard free([&] { s.FreeBlob(from.FieldNum, in.data()); });
          // A BLOB of size 0 is stored as a null.
          if (size == 0) {
            c.PutField(to.FieldNum, record.data(), nullptr);
            continue;
          }
          blob.resize(size);
          s.GetBlob(from.FieldNum, in.data(), 0, blob.data(), size);
          c.OpenBlob(to.FieldNum, record.data(), 2, true);
          c.PutBlob(to.FieldNum, record.data(), 0, blob.data(), size, true);
          continue;
        }
        // The buffer is shared by all columns, so clearing it keeps the tail of a longer earlier
        // value out of a shorter one.
        std::fill(value.begin(), value.end(), 0);
        bool blank = true;
        s.GetField(from.FieldNum, in.data(), value.data(), blank);
        // A null needs no conversion and stays null whatever the two types are.
        if (blank) {
          c.PutField(to.FieldNum, record.data(), nullptr);
          continue;
        }
        // Identical type, size and decimals allow a plain copy. Any difference, such as a size of
        // 20 against 30, goes through ConvertFieldData, which rewrites the value in the same
        // buffer.
        const bool same = from.DataType == to.DataType && from.DataSize == to.DataSize &&
                          from.DataDecimals == to.DataDecimals;
        if (!same && (from.DataType == dtBlob ||
                      !ConvertFieldData(from.DataType, from.DataSize, from.DataDecimals, value.data(), to.DataDecimals,
                                        to.DataSize, to.DataType)))
          ExecuteError("Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT operation");
        c.PutField(to.FieldNum, record.data(), value.data());
      }
      // The hash has to come last, when the values are already in the target's types. Rows are
      // matched by this hash, so equal values from differently typed columns must first take the
      // same form.
      TVARNEXCursor::PutRecordHash(c.CalcRecordHash(record.data()), record.data());
    };
    auto sameHash = [&] {
      const TMD5Digest a = TVARNEXCursor::GetRecordHash(found.data()), b = TVARNEXCursor::GetRecordHash(record.data());
      return std::memcmp(&a, &b, sizeof a) == 0;
    };
    // The first row of the result with the merged row's hash, in `found`.
    auto findRow = [&]() {
      if (!indexed) return false;
      if (IsUniqueKind(kind)) return c.ExactFind(record.data(), found.data());
      // Under an ALL kind several rows can share a hash. The range has the same key at both ends
      // and stays set after the call, so INTERSECT ALL can walk on through the duplicates; the
      // caller has to reset it.
      c.SetRange(false, record.data(), 1, record.data(), 1);
      c.SetToBegin();
      return c.GetNextRecord(found.data()) == ReadOK && sameHash();
    };
    auto append = [&] {
      // If the append throws, the BLOBs opened in the record by fill are cancelled.
      auto cancel = OnFailure([&] { c.CancelAllBlobs(record.data()); });
      c.AppendRecord(record.data(), false, false, true, true);
    };

    s.SetToBegin();
    while (s.GetNextRecord(in.data()) == ReadOK) {
      if (TVARNEXCursor::GetRecordStatus(in.data()) != RecordActive) continue;
      // Starts from an empty record, so nothing of the previous row carries over.
      c.InitRecord(record.data());
      switch (kind) {
        case TVARNEXMergeType::mtUnion:
          // The search needs no BLOBs, so they are copied just for a row that is appended. An
          // appended row is found by later searches: {1, 2} UNION {2, 3, 3} adds 3 once and gives
          // {1, 2, 3}.
          fill(false);
          if (!findRow()) {
            fill(true);
            append();
          }
          break;
        case TVARNEXMergeType::mtUnionAll:
          fill(true);
          append();
          break;
        case TVARNEXMergeType::mtIntersect:
          fill(false);
          // Marks the matching row as held by both sides; a repeat of the merged row finds the
          // mark and writes nothing.
          if (findRow() && !Marked(c, mark, found.data())) {
            PutMark(c, mark, found.data(), true);
            c.ModifyRecord(found.data(), true, false, true);
          }
          break;
        case TVARNEXMergeType::mtIntersectAll:
          fill(false);
          if (findRow()) {
            // Each merged row marks one duplicate that is still unmarked. With three copies here
            // and two there, the first merged row marks copy 1, the second passes it and marks
            // copy 2, and the sweep deletes copy 3, leaving the smaller count.
            do {
              if (!Marked(c, mark, found.data())) {
                PutMark(c, mark, found.data(), true);
                c.ModifyRecord(found.data(), true, false, true);
                break;
              }
            } while (c.GetNextRecord(found.data()) == ReadOK && sameHash());
          }
          // Needed even if nothing was found, since findRow sets the range before it reads.
          if (indexed) c.ResetRange();
          break;
        case TVARNEXMergeType::mtExcept:
        case TVARNEXMergeType::mtExceptAll:
          fill(false);
          // One merged row deletes one match, so under EXCEPT ALL three copies here against one
          // there leave two.
          if (findRow()) c.DeleteRecord(found.data(), false);
          if (!IsUniqueKind(kind) && indexed) c.ResetRange();
          break;
        case TVARNEXMergeType::mtNone:
          break;
      }
    }

    // Run before the sweep, which has to walk the whole table without a range or the "Merge"
    // index.
    drop.Run();
    if (IsIntersect(kind)) {
      // Rows the merged query did not hold go; the marks start again for the next INTERSECT.
      c.ForceRefresh();
      c.SetToBegin();
      // A delete leaves the cursor on the next record.
      for (uint16_t read = c.GetNextRecord(found.data()); read == ReadOK;) {
        if (Marked(c, mark, found.data())) {
          read = c.GetNextRecord(found.data());
          continue;
        }
        c.DeleteRecord(found.data(), false);
        // Reads the row the cursor now stands on; GetNextRecord would pass over it unchecked.
        read = c.GetCurrentRecord(found.data(), false);
      }
      const bool nextIntersects = m + 1 < MergeQueries.size() && IsIntersect(MergeQueries[m + 1]->MergeType);
      if (nextIntersects) {
        c.SetToBegin();
        while (c.GetNextRecord(found.data()) == ReadOK) {
          PutMark(c, mark, found.data(), false);
          c.ModifyRecord(found.data(), true, false, true);
        }
      }
    }
    c.ForceRefresh();
  }

  // -1 means no limit. Otherwise rows are removed from the end of the order at index position 0:
  // with 12 rows and a limit of 10, n runs through 12 and 11 and two rows go.
  if (TopRows != -1) {
    c.SetIndexPos(0);
    for (int32_t n = c.RecordCount(); n > TopRows; --n) {
      // Repositioned on each pass, because the delete before it has moved the cursor.
      c.SetToEnd();
      if (c.GetPriorRecord(found.data()) != ReadOK) break;
      c.DeleteRecord(found.data(), false);
    }
    c.ForceRefresh();
  }
}

}  // namespace varnex
