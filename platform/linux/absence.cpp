/*
 * Keeps a per-thread queue of facts that could not be had, each with its reason, until
 * TakeAbsentFacts empties it on the same thread. At kMaxAbsentFacts entries the oldest gives way
 * to the newest.
 */
#include "platform/absence.h"

#include <deque>
#include <exception>

namespace platform {
namespace {

std::deque<AbsentFact>& Notes() {
  thread_local std::deque<AbsentFact> notes;
  return notes;
}

}  // namespace

void NoteAbsentFact(std::string_view fact, std::string_view reason) {
  auto& notes = Notes();
  if (notes.size() == kMaxAbsentFacts) notes.pop_front();
  notes.push_back({std::string(fact), std::string(reason)});
}

void NoteAbsentFactOfCurrentException(std::string_view fact) {
  std::string reason = "unknown error";
  try {
    // rethrow_exception must not get a null pointer, so outside a handler the default text is
    // kept.
    if (std::current_exception()) std::rethrow_exception(std::current_exception());
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    // no message to take: "unknown error" stands
  }
  NoteAbsentFact(fact, reason);
}

std::vector<AbsentFact> TakeAbsentFacts() {
  auto& notes = Notes();
  std::vector<AbsentFact> out(std::make_move_iterator(notes.begin()),
                              std::make_move_iterator(notes.end()));
  notes.clear();
  return out;
}

}  // namespace platform
