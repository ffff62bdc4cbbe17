// The main server's transaction, cursor, positioning, record, record-block, search, range and
// lock requests (handlers of TVARNEXServerThread in varnexsv_cursorrequests.cpp).
//
// Every handler: the handle first, resolved in the requesting session's tables only (11308),
// the row's right checked before any other item is read (11288), then the items, then the
// position items applied (VerifyBookmarkPosition), then the work and the reply.
//
// Counts the client chooses are bounded before anything is allocated or read: the n of 250,
// 260 and 1270-1360 must be above 0 and n x entry size (64 bits) must fit the message cap;
// the items of 1330 and 1360 must hold exactly n records and n bookmarks; 360's field count
// is at most 128 and each field number within the cursor's fields; the counts of 350 and 370
// lie within the active index. A bookmark item may not exceed the cursor's BookmarkSize, a
// record item its RecordSize (15002).
//
// The static table information block carries an empty password item for every client that
// expects one: a table's password never travels.
#pragma once

#include <cstdint>

#include "engine/storage/varnexen.h"

namespace varnex {

inline constexpr std::uint16_t REQUEST_STARTTRANS = 110;
inline constexpr std::uint16_t REQUEST_COMMITTRANS = 120;
inline constexpr std::uint16_t REQUEST_ROLLBACKTRANS = 130;
inline constexpr std::uint16_t REQUEST_CREATECURSOR = 140;
inline constexpr std::uint16_t REQUEST_OPENCURSOR = 150;
inline constexpr std::uint16_t REQUEST_CLOSECURSOR = 160;
inline constexpr std::uint16_t REQUEST_FREECURSOR = 170;
inline constexpr std::uint16_t REQUEST_SETINDEXNAME = 180;
inline constexpr std::uint16_t REQUEST_SETTOBEGIN = 190;
inline constexpr std::uint16_t REQUEST_SETTOEND = 200;
inline constexpr std::uint16_t REQUEST_SETTORECNO = 210;
inline constexpr std::uint16_t REQUEST_SETTOCURSOR = 220;
inline constexpr std::uint16_t REQUEST_GETCURRECORD = 230;
inline constexpr std::uint16_t REQUEST_GETNEXTRECORD = 250;
inline constexpr std::uint16_t REQUEST_GETPRIORRECORD = 260;
inline constexpr std::uint16_t REQUEST_APPENDRECORD = 270;
inline constexpr std::uint16_t REQUEST_MODIFYRECORD = 280;
inline constexpr std::uint16_t REQUEST_DELETERECORD = 290;
inline constexpr std::uint16_t REQUEST_CANCELRECORD = 300;
inline constexpr std::uint16_t REQUEST_FLUSHBUFFERS = 310;
inline constexpr std::uint16_t REQUEST_FLUSHOSBUFFERS = 320;
inline constexpr std::uint16_t REQUEST_REFRESH = 330;
inline constexpr std::uint16_t REQUEST_SETTOBOOKMARK = 340;
inline constexpr std::uint16_t REQUEST_FIND = 350;
inline constexpr std::uint16_t REQUEST_LOCATE = 360;
inline constexpr std::uint16_t REQUEST_SETRANGE = 370;
inline constexpr std::uint16_t REQUEST_RESETRANGE = 380;
inline constexpr std::uint16_t REQUEST_LOCKTABLE = 390;
inline constexpr std::uint16_t REQUEST_UNLOCKTABLE = 400;
inline constexpr std::uint16_t REQUEST_UNLOCKRECORD = 410;
inline constexpr std::uint16_t REQUEST_LOCKSEMAPHORE = 420;
inline constexpr std::uint16_t REQUEST_UNLOCKSEMAPHORE = 430;
inline constexpr std::uint16_t REQUEST_TEXTINDEXPARAMS = 710;
inline constexpr std::uint16_t REQUEST_READNEXTRECORDBLOCK = 1270;
inline constexpr std::uint16_t REQUEST_READPRIORRECORDBLOCK = 1280;
inline constexpr std::uint16_t REQUEST_READFIRSTRECORDBLOCK = 1290;
inline constexpr std::uint16_t REQUEST_READLASTRECORDBLOCK = 1300;
inline constexpr std::uint16_t REQUEST_READABSOLUTERECORDBLOCK = 1310;
inline constexpr std::uint16_t REQUEST_READBOOKMARKRECORDBLOCK = 1320;
inline constexpr std::uint16_t REQUEST_REFRESHRECORDBLOCK = 1330;
inline constexpr std::uint16_t REQUEST_ADDRECORDBLOCK = 1340;
inline constexpr std::uint16_t REQUEST_UPDATERECORDBLOCK = 1350;
inline constexpr std::uint16_t REQUEST_DELETERECORDBLOCK = 1360;

// Client version (x 10000) from which the static table information has a password item.
inline constexpr std::int64_t WireVersionTablePassword = 41600;
// Client version from which a transaction start carries its table list.
inline constexpr std::int64_t WireVersionTransactionTables = 40600;
// The Fields item of 360: 128 field numbers of 2 bytes.
inline constexpr std::uint16_t MaxLocateFields = 128;

// Bytes of the cursor information block's items (lengths included) for a bookmark size.
constexpr std::uint64_t CursorInfoWireSize(std::uint32_t BookmarkSize) { return 10 * 4 + 34 + BookmarkSize; }

// Raises 15002 unless 0 < Count and Count x EntrySize, in 64 bits, fits Cap.
void CheckRequestCount(TVARNEXEngineManager& Engine, std::int64_t Count, std::uint64_t EntrySize, std::int64_t Cap);

}  // namespace varnex
