// Custom SQL and filter functions as the application declares them on the engine: a name, a
// result type and the types of the parameters by position. Declarations change only while
// the engine is inactive; BuildDefinitions turns them into the engine's definition records.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/varnexen.h"
#include "platform/db/classes.h"
#include "platform/db/dbtypes.h"

namespace varnex {

class TVARNEXEngineInstance;
class TVARNEXFunction;

// Most parameters one definition record holds.
inline constexpr int MaxFunctionParams = 64;

class TVARNEXFunctionParams;

class TVARNEXFunctionParam : public platform::db::TCollectionItem {
 public:
  explicit TVARNEXFunctionParam(platform::db::TCollection* Collection);
  const char* ClassName() const override { return "TVARNEXFunctionParam"; }
  platform::db::TFieldType DataType() const { return FDataType; }
  void SetDataType(platform::db::TFieldType Value);
  void Assign(const platform::db::TPersistent* Source) override;

 private:
  platform::db::TFieldType FDataType = platform::db::ftUnknown;
};

class TVARNEXFunctionParams : public platform::db::TCollection {
 public:
  explicit TVARNEXFunctionParams(TVARNEXFunction* Owner) : FOwner(Owner) {}
  const char* ClassName() const override { return "TVARNEXFunctionParams"; }
  platform::db::TPersistent* GetOwner() const override;
  TVARNEXFunctionParam* Items(int Index) const {
    return static_cast<TVARNEXFunctionParam*>(TCollection::Items(Index));
  }
  TVARNEXFunctionParam* CreateFunctionParam(platform::db::TFieldType DataType);
  // Same count and the same data types in order.
  bool IsEqual(const TVARNEXFunctionParams* Value) const;
  void Assign(const platform::db::TPersistent* Source) override;
  void CheckInactive() const;

 protected:
  platform::db::TCollectionItem* NewItem() override { return new TVARNEXFunctionParam(this); }
  void AssignTo(platform::db::TPersistent* Dest) const override;

 private:
  TVARNEXFunction* FOwner;
};

class TVARNEXFunctions;

// Functions of one name share the declaration of the first of that name.
class TVARNEXFunction : public platform::db::TCollectionItem {
 public:
  explicit TVARNEXFunction(platform::db::TCollection* Collection);
  ~TVARNEXFunction() override;
  const char* ClassName() const override { return "TVARNEXFunction"; }
  std::string DisplayName() const override;

  const std::string& Name() const { return Ref()->FName; }
  void SetName(const std::string& Value);
  platform::db::TFieldType ResultType() const { return Ref()->FResultType; }
  void SetResultType(platform::db::TFieldType Value);
  TVARNEXFunctionParams& Params() const { return *Ref()->FFunctionParams; }
  void SetParams(const TVARNEXFunctionParams* Value);
  void Assign(const platform::db::TPersistent* Source) override;
  void CheckInactive() const;

 private:
  friend class TVARNEXFunctions;
  TVARNEXFunction* Ref() const;
  TVARNEXFunctions* Functions() const;

  mutable TVARNEXFunction* FFunctionRef = nullptr;
  std::string FName;
  platform::db::TFieldType FResultType = platform::db::ftUnknown;
  TVARNEXFunctionParams* FFunctionParams;
};

class TVARNEXFunctions : public platform::db::TCollection {
 public:
  // Owner names the data-set errors; Engine gives the state every change is checked against.
  TVARNEXFunctions(platform::db::TComponent* Owner, const TVARNEXEngineInstance* Engine)
      : FOwner(Owner), FEngine(Engine) {}
  const char* ClassName() const override { return "TVARNEXFunctions"; }
  platform::db::TPersistent* GetOwner() const override { return FOwner; }
  void SetOwner(platform::db::TComponent* Owner) { FOwner = Owner; }

  // Through the shared declaration of the item's name.
  TVARNEXFunction* Items(int Index) const;
  TVARNEXFunction* CreateFunction(platform::db::TFieldType ResultType, const std::string& FunctionName);
  // "Function '%s' not found".
  TVARNEXFunction* FunctionByName(const std::string& Value) const;
  // The first of that name ignoring case, or nullptr.
  TVARNEXFunction* FindFunction(const std::string& Value) const;
  // Same count, names (case-sensitive) and result types in order; parameters not compared.
  bool IsEqual(const TVARNEXFunctions* Value) const;
  void Assign(const platform::db::TPersistent* Source) override;

  // Writes one record per function into Definitions and returns the count. Everything is
  // checked before the first record is written: at most Capacity functions, at most 64
  // parameters each, and an engine type for every result and parameter.
  int BuildDefinitions(TVARNEXFunctionDefinition* Definitions, int Capacity) const;

  void CheckInactive() const;

 protected:
  platform::db::TCollectionItem* NewItem() override { return new TVARNEXFunction(this); }
  void Update(platform::db::TCollectionItem* Item) override;
  void AssignTo(platform::db::TPersistent* Dest) const override;

 private:
  platform::db::TComponent* FOwner;
  const TVARNEXEngineInstance* FEngine;
};

}  // namespace varnex
