/*
 * Keeps the application's custom function declarations and turns them into the engine's definition
 * records. Functions whose names match ignoring case share the first one's declaration: each item
 * finds that first item through Ref and caches it, and Update drops the caches. Changes are
 * checked first, passing from parameter to list to function to collection to the engine.
 * BuildDefinitions then reads the shared declarations in two passes, one to check and one to
 * write.
 */
#include "engine/components/varnexdb_functions.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/components/varnexdb_convert.h"
#include "engine/components/varnexdb_engine.h"
#include "engine/support/varnexlb_values.h"
#include "platform/db/sysutils.h"

namespace varnex {

using namespace platform::db;

// ---- TVARNEXFunctionParam

TVARNEXFunctionParam::TVARNEXFunctionParam(TCollection* Collection) : TCollectionItem(Collection) {}

void TVARNEXFunctionParam::SetDataType(TFieldType Value) {
  // Setting the type already held returns before the check, so it succeeds even while the engine
  // is active.
  if (FDataType == Value) return;
  if (auto* c = dynamic_cast<TVARNEXFunctionParams*>(Collection())) c->CheckInactive();
  FDataType = Value;
  Changed(false);
}

void TVARNEXFunctionParam::Assign(const TPersistent* Source) {
  auto* p = dynamic_cast<const TVARNEXFunctionParam*>(Source);
  if (!p) {
    TCollectionItem::Assign(Source);
    return;
  }
  if (auto* c = dynamic_cast<TVARNEXFunctionParams*>(Collection())) c->CheckInactive();
  FDataType = p->FDataType;
  Changed(false);
}

// ---- TVARNEXFunctionParams

TPersistent* TVARNEXFunctionParams::GetOwner() const { return FOwner; }

void TVARNEXFunctionParams::CheckInactive() const {
  if (FOwner) FOwner->CheckInactive();
}

TVARNEXFunctionParam* TVARNEXFunctionParams::CreateFunctionParam(TFieldType DataType) {
  CheckInactive();
  auto* p = static_cast<TVARNEXFunctionParam*>(Add());
  // Passing ftUnknown changes nothing here, and BuildDefinitions refuses a parameter whose type
  // has no engine type.
  p->SetDataType(DataType);
  return p;
}

bool TVARNEXFunctionParams::IsEqual(const TVARNEXFunctionParams* Value) const {
  if (!Value || Value->Count() != Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->DataType() != Value->Items(i)->DataType()) return false;
  return true;
}

void TVARNEXFunctionParams::Assign(const TPersistent* Source) {
  CheckInactive();
  TCollection::Assign(Source);
}

void TVARNEXFunctionParams::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TVARNEXFunctionParams*>(Dest)) {
    // Handing the copy to the destination's Assign makes the destination's own inactive check run.
    d->Assign(this);
    return;
  }
  TCollection::AssignTo(Dest);
}

// ---- TVARNEXFunction

TVARNEXFunction::TVARNEXFunction(TCollection* Collection)
    : TCollectionItem(Collection), FFunctionParams(new TVARNEXFunctionParams(this)) {}

// Deletes the item's own list, which it owns even while Params() hands out the list of an earlier
// function of the same name.
TVARNEXFunction::~TVARNEXFunction() { delete FFunctionParams; }

TVARNEXFunctions* TVARNEXFunction::Functions() const { return dynamic_cast<TVARNEXFunctions*>(Collection()); }

// Returns the first function in the collection with this name, or the item itself when it has no
// such collection. The result is cached until Update clears it, so code that writes FName directly
// must call Update afterwards. With "Sum", "Avg", "SUM", the third item resolves to the first, and
// its Name() reads "Sum".
TVARNEXFunction* TVARNEXFunction::Ref() const {
  if (!FFunctionRef) {
    FFunctionRef = const_cast<TVARNEXFunction*>(this);
    if (TVARNEXFunctions* c = Functions()) {
      for (int i = 0; i < c->Count(); ++i) {
        auto* f = static_cast<TVARNEXFunction*>(c->TCollection::Items(i));
        if (SameTextValues(f->FName, FName)) {
          FFunctionRef = f;
          break;
        }
      }
    }
  }
  return FFunctionRef;
}

void TVARNEXFunction::CheckInactive() const {
  if (TVARNEXFunctions* c = Functions()) c->CheckInactive();
}

std::string TVARNEXFunction::DisplayName() const {
  return Name().empty() ? TCollectionItem::DisplayName() : Name();
}

// The new name goes to the shared declaration, not to this item's own FName. The comparison is
// exact, so changing only the case counts as a change.
void TVARNEXFunction::SetName(const std::string& Value) {
  TVARNEXFunction* f = Ref();
  if (f->FName == Value) return;
  CheckInactive();
  f->FName = Value;
  Changed(true);
}

void TVARNEXFunction::SetResultType(TFieldType Value) {
  TVARNEXFunction* f = Ref();
  if (f->FResultType == Value) return;
  CheckInactive();
  f->FResultType = Value;
  Changed(false);
}

void TVARNEXFunction::SetParams(const TVARNEXFunctionParams* Value) {
  CheckInactive();
  Params().Assign(Value);
}

void TVARNEXFunction::Assign(const TPersistent* Source) {
  auto* f = dynamic_cast<const TVARNEXFunction*>(Source);
  if (!f) {
    TCollectionItem::Assign(Source);
    return;
  }
  CheckInactive();
  // Reads through the source's shared declaration but writes this item's own fields, so copying a
  // later duplicate takes the first one's result type and parameters.
  FResultType = f->ResultType();
  FName = f->Name();
  FFunctionParams->Assign(&f->Params());
  Changed(true);
}

// ---- TVARNEXFunctions

void TVARNEXFunctions::CheckInactive() const {
  if (FEngine) FEngine->CheckInactive();
}

TVARNEXFunction* TVARNEXFunctions::Items(int Index) const {
  return static_cast<TVARNEXFunction*>(TCollection::Items(Index))->Ref();
}

TVARNEXFunction* TVARNEXFunctions::CreateFunction(TFieldType ResultType, const std::string& FunctionName) {
  CheckInactive();
  auto* f = static_cast<TVARNEXFunction*>(Add());
  // The fields are set directly because the setters go through Ref, which could lead to another
  // function that is still nameless. If the name is already declared, the result type given here
  // stays in the new item but ResultType() reports that of the first.
  f->FName = FunctionName;
  f->FResultType = ResultType;
  Update(f);
  return f;
}

TVARNEXFunction* TVARNEXFunctions::FindFunction(const std::string& Value) const {
  for (int i = 0; i < Count(); ++i) {
    // Takes the raw item and its own FName, so the scan neither needs nor fills the cached
    // references.
    auto* f = static_cast<TVARNEXFunction*>(TCollection::Items(i));
    if (SameTextValues(f->FName, Value)) return f;
  }
  return nullptr;
}

TVARNEXFunction* TVARNEXFunctions::FunctionByName(const std::string& Value) const {
  TVARNEXFunction* f = FindFunction(Value);
  if (!f) DatabaseErrorFmt("Function '%s' not found", {Value}, FOwner);
  return f;
}

bool TVARNEXFunctions::IsEqual(const TVARNEXFunctions* Value) const {
  if (!Value || Value->Count() != Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    if (Items(i)->Name() != Value->Items(i)->Name()) return false;
    if (Items(i)->ResultType() != Value->Items(i)->ResultType()) return false;
  }
  return true;
}

void TVARNEXFunctions::Assign(const TPersistent* Source) {
  CheckInactive();
  TCollection::Assign(Source);
}

void TVARNEXFunctions::AssignTo(TPersistent* Dest) const {
  if (auto* d = dynamic_cast<TVARNEXFunctions*>(Dest)) {
    d->Assign(this);
    return;
  }
  TCollection::AssignTo(Dest);
}

// Clears every reference whichever item changed, since one rename or insertion can alter which
// function comes first for others.
void TVARNEXFunctions::Update(TCollectionItem*) {
  // An item being constructed is not a function yet.
  for (int i = 0; i < Count(); ++i)
    if (auto* f = dynamic_cast<TVARNEXFunction*>(TCollection::Items(i))) f->FFunctionRef = nullptr;
}

int TVARNEXFunctions::BuildDefinitions(TVARNEXFunctionDefinition* Definitions, int Capacity) const {
  const int count = Count();
  if (count > Capacity)
    DatabaseErrorFmt("Too many custom functions (%s), the engine takes at most %s",
                     {std::to_string(count), std::to_string(Capacity)}, FOwner);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    const TVARNEXFunction* f = Items(i);
    // The cut is made after conversion, so the limit counts ANSI bytes. The names are kept for the
    // second pass, which copies them without converting again.
    names.push_back(Utf8ToAnsi(f->Name()).substr(0, sizeof(TVARNEXFunctionDefinition::FunctionName)));
    std::uint8_t type = 0, sub = 0;
    FieldTypeToEngine(f->ResultType(), type, sub);
    // An engine type of 0 means the field type has no counterpart in the engine.
    if (type == 0) DatabaseErrorFmt("No function result type for function '%s'", {f->Name()}, FOwner);
    if (f->Params().Count() > MaxFunctionParams)
      DatabaseErrorFmt("Too many parameters for function '%s', at most %s are allowed",
                       {f->Name(), std::to_string(MaxFunctionParams)}, FOwner);
    for (int j = 0; j < f->Params().Count(); ++j) {
      FieldTypeToEngine(f->Params().Items(j)->DataType(), type, sub);
      if (type == 0) DatabaseErrorFmt("Function parameter data type missing for function '%s'", {f->Name()}, FOwner);
    }
  }
  for (int i = 0; i < count; ++i) {
    const TVARNEXFunction* f = Items(i);
    TVARNEXFunctionDefinition& d = Definitions[i];
    // Resets the record so that nothing from an earlier use remains past the name or the last
    // parameter.
    d = TVARNEXFunctionDefinition{};
    const std::string& name = names[static_cast<std::size_t>(i)];
    d.FunctionNameLength = static_cast<std::uint8_t>(name.size());
    // The name is copied without a terminator; FunctionNameLength tells where it ends.
    std::memcpy(d.FunctionName, name.data(), name.size());
    FieldTypeToEngine(f->ResultType(), d.ResultType, d.ResultSubType);
    d.ParamCount = static_cast<std::uint8_t>(f->Params().Count());
    // Each parameter takes two bytes, type then subtype: parameter 0 fills bytes 0 and 1,
    // parameter 2 fills bytes 4 and 5.
    for (int j = 0; j < d.ParamCount; ++j)
      FieldTypeToEngine(f->Params().Items(j)->DataType(), d.ParamDefinitions[2 * j], d.ParamDefinitions[2 * j + 1]);
  }
  return count;
}

}  // namespace varnex
