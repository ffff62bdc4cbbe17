/*
 * Counts nested scope objects per thread, so Active holds until the outermost one on that thread
 * ends.
 */
#include "platform/db/lostscope.h"

namespace platform::db {

namespace {
thread_local int lost_scopes = 0;
}  // namespace

TDatabaseLostScope::TDatabaseLostScope() { ++lost_scopes; }
TDatabaseLostScope::~TDatabaseLostScope() { --lost_scopes; }
bool TDatabaseLostScope::Active() { return lost_scopes > 0; }

}  // namespace platform::db
