// Cached updates: edits go to a private copy of the table and are applied later.
//
// The copy is a temporary table in the in-memory database of a session started for it alone,
// so no other session finds its database; the table is open exclusively. It holds the real
// table's fields that are not hidden, the indexes whose key fields it has and the text index,
// never encrypted. It is filled through a mode 1 stream (records with their numbers, IDs,
// hashes) and its changes go back as a mode 2 stream into the real cursor, which hands each
// failure to its cache-error callback.
//
// In the copy, changed and inserted records carry a changed status and deleted ones stay in
// their slots; the record number in the real table of each filled slot is kept beside it
// (CachedRecordNumbers), and a slot without one was inserted in the cache.
#include <vector>

#include "engine/cursor/varnexcu_cursor.h"
#include "engine/storage/varnexen.h"
#include "engine/storage/varnexen_session.h"
#include "engine/support/varnexcn.h"

namespace varnex {

TVARNEXCursor* TVARNEXCursor::GetCachedUpdatesCursor() {
  if (!CacheCursor) {
    auto freeCache = OnFailure([&] { FreeCachedUpdates(); });
    TVARNEXEngineManager* engine = DatabaseManager->EngineManager();
    if (!CacheSessionManager) CacheSessionManager = engine->StartSession();
    if (!CacheDatabaseManager) CacheDatabaseManager = CacheSessionManager->OpenDatabase("Memory", "Temp", false, false, false);
    CacheCursor = new TVARNEXCursor(CacheDatabaseManager);

    // The fields that are not hidden, numbered anew in order; index key fields follow them.
    std::vector<TVARNEXFieldDefinition> fields;
    std::vector<std::uint16_t> renumbered(65536, 0);
    for (std::uint16_t pos = 1; pos <= PhysicalFieldCount(); ++pos) {
      TVARNEXFieldDefinition d = *GetPhysicalFieldDefinitionByPos(pos);
      if (d.Hidden || d.FieldNum > FieldCount()) continue;
      renumbered[d.FieldNum] = static_cast<std::uint16_t>(fields.size() + 1);
      d.FieldNum = renumbered[d.FieldNum];
      fields.push_back(d);
    }
    // Indexes over fields the copy has (or the record ID and hash), packed in order.
    std::vector<TVARNEXIndexDefinition> indexes;
    for (int p = 0; p <= IndexCount(); ++p) {
      TVARNEXIndexDefinition d = *GetIndexDefinition(p);
      bool kept = true;
      for (int k = 0; k < d.KeyFieldCount; ++k) {
        const std::uint16_t f = d.KeyFields[static_cast<std::size_t>(k)];
        if (f == RecordIDFieldNum || f == RecordHashFieldNum) continue;
        if (renumbered[f] == 0) kept = false;
        else d.KeyFields[static_cast<std::size_t>(k)] = renumbered[f];
      }
      if (kept) indexes.push_back(d);
    }
    const std::uint8_t secondary = indexes.empty() ? 0 : static_cast<std::uint8_t>(indexes.size() - 1);
    indexes.resize(MaxIndexSlots, TVARNEXIndexDefinition{});
    indexes[TextIndexSlot] = *GetIndexDefinition(TextIndexSlot);

    CacheCursor->SetTableName(CacheDatabaseManager->GetTempTableName());
    CacheCursor->SetErrorTableName(FTableName);
    CacheCursor->CachedUpdates = CacheCursor->Temporary = CacheCursor->Exclusive = CacheCursor->SuppressTriggers = true;
    CacheCursor->IsCacheCursor = true;
    CacheCursor->CreateTable(GetLocaleID(), UserMajorVersion(), UserMinorVersion(), false, "", Description(),
                             IndexPageSize(), BlobBlockSize(), LastAutoIncID(), &TextStopWords(), TextSpaceChars(),
                             TextIncludeChars(), true, static_cast<std::uint16_t>(fields.size()), fields, secondary,
                             indexes, true);
    if (!CacheCursor->IsOpen()) CacheCursor->OpenCursor(false, true);
    if (ResultSet && SourceTable) {
      std::vector<TVARNEXFieldDefinition> logical;
      for (std::uint16_t pos = 1; pos <= FieldCount(); ++pos) logical.push_back(*GetFieldDefinitionByPos(pos));
      CacheCursor->SetFieldMapping(FieldCount(), logical);
    }
    freeCache.Dismiss();
  }
  if (IsPhysicalNavigation())
    CacheCursor->SetIndexPos(PhysicalOrderPosition);
  else
    CacheCursor->SetIndexName(IndexName());
  PopulateCachedUpdates();
  return CacheCursor;
}

void TVARNEXCursor::PopulateCachedUpdates() {
  if (!CacheCursor) return;
  // The copy is filled like a plain table.
  CacheCursor->CachedUpdates = false;
  TVARNEXScopeGuard cached([&] {
    CacheCursor->CachedUpdates = true;
    CacheCursor->ForceRefresh();
  });
  std::vector<std::uint8_t> stream;
  SaveToStream(stream, 1, false);
  CacheCursor->EmptyTable();
  CacheCursor->CachedRecordNumbers.clear();
  CacheCursor->LoadFromStream(stream.data(), static_cast<std::uint32_t>(stream.size()), 1, false, false);
  CacheCursor->TableManager->SetLastAutoIncID(LastAutoIncID());
}

void TVARNEXCursor::ApplyCachedUpdatesToCursor(TVARNEXCursor* DestCursor, bool SendErrors) {
  (void)SendErrors;  // only a server asks the client's handler
  if (!CachedUpdates || !DestCursor) return;
  std::vector<std::uint8_t> stream;
  SaveToStream(stream, 2, false);
  DestCursor->LoadFromStream(stream.data(), static_cast<std::uint32_t>(stream.size()), 2, false, false);
}

void TVARNEXCursor::FreeCachedUpdates() {
  if (CacheCursor) {
    TVARNEXCursor* cache = CacheCursor;
    CacheCursor = nullptr;
    auto drop = OnFailure([&] { delete cache; });
    cache->CloseCursor(true);
    drop.Dismiss();
    delete cache;
  }
  if (CacheDatabaseManager) {
    TVARNEXDatabaseManager* db = CacheDatabaseManager;
    CacheDatabaseManager = nullptr;
    CacheSessionManager->CloseDatabase(db, false);
  }
  if (CacheSessionManager) {
    TVARNEXSessionManager* session = CacheSessionManager;
    CacheSessionManager = nullptr;
    DatabaseManager->EngineManager()->CloseSession(session);
  }
}

}  // namespace varnex
