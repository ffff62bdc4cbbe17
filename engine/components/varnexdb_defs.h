// Field and index definitions of an engine table: the data-access layer's definitions with
// the engine's extras (default, minimum and maximum value, description, character case and
// blob compression; index key compression and key statistics), convertible both ways.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/fields.h"

namespace varnex {

class TVARNEXFieldDefs;
class TVARNEXIndexDefs;

class TVARNEXFieldDef : public platform::db::TNamedItem {
 public:
  explicit TVARNEXFieldDef(platform::db::TCollection* Owner);
  // The size is checked against the type first; the values are then stored as given.
  TVARNEXFieldDef(TVARNEXFieldDefs* Owner, const std::string& Name, platform::db::TFieldType DataType,
                  int Size, bool Required, const std::string& DefaultValue, const std::string& MinValue,
                  const std::string& MaxValue, const std::string& Description,
                  platform::db::TFieldCharCase CharCase, std::uint8_t Compression, int FieldNo);
  const char* ClassName() const override { return "TVARNEXFieldDef"; }

  platform::db::TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(platform::db::TFieldAttributes Value);
  platform::db::TFieldType DataType() const { return FDataType; }
  // Also resets Size to the type's default size.
  void SetDataType(platform::db::TFieldType Value);
  int Size() const { return FSize; }
  void SetSize(int Value);
  bool Required() const { return (FAttributes & platform::db::faRequired) != 0; }
  void SetRequired(bool Value);
  int FieldNo() const { return FFieldNo; }
  void SetFieldNo(int Value) { FFieldNo = Value; }
  std::string DefaultValue, MinValue, MaxValue, Description;
  platform::db::TFieldCharCase CharCase = platform::db::fcNoChange;
  std::uint8_t Compression = 0;

  // The owning data set's field class for DataType; null outside a TVARNEXFieldDefs.
  platform::db::TFieldClass FieldClass() const;
  platform::db::TField* CreateField(platform::db::TComponent* Owner, platform::db::TField* ParentField = nullptr,
                                    const std::string& FieldName = "", bool CreateChildren = true);
  // From a platform TFieldDef or a TVARNEXFieldDef.
  void Assign(const platform::db::TPersistent* Source) override;
  TVARNEXFieldDefs* FieldDefs() const;

  static int DefaultSize(platform::db::TFieldType Type);
  // Raises the invalid-field-size error when Size does not suit Type.
  static void CheckSize(platform::db::TFieldType Type, int Size);

 protected:
  // Only to a platform TFieldDef.
  void AssignTo(platform::db::TPersistent* Dest) const override;

 private:
  platform::db::TFieldAttributes FAttributes = 0;
  platform::db::TFieldType FDataType = platform::db::ftUnknown;
  int FSize = 0;
  int FFieldNo = 0;
};

class TVARNEXFieldDefs : public platform::db::TDefCollection {
 public:
  explicit TVARNEXFieldDefs(platform::db::TDataSet* Owner);
  const char* ClassName() const override { return "TVARNEXFieldDefs"; }
  TVARNEXFieldDef* Items(int Index) const {
    return static_cast<TVARNEXFieldDef*>(platform::db::TCollection::Items(Index));
  }
  // "Feldname fehlt" for an empty name. InsertPos < 0 appends.
  TVARNEXFieldDef* Add(const std::string& Name, platform::db::TFieldType DataType, int Size = 0,
                       bool Required = false, const std::string& DefaultValue = "",
                       const std::string& MinValue = "", const std::string& MaxValue = "",
                       const std::string& Description = "",
                       platform::db::TFieldCharCase CharCase = platform::db::fcNoChange,
                       std::uint8_t Compression = 0, int FieldNo = 0);
  TVARNEXFieldDef* Insert(int InsertPos, const std::string& Name, platform::db::TFieldType DataType,
                          int Size = 0, bool Required = false, const std::string& DefaultValue = "",
                          const std::string& MinValue = "", const std::string& MaxValue = "",
                          const std::string& Description = "",
                          platform::db::TFieldCharCase CharCase = platform::db::fcNoChange,
                          std::uint8_t Compression = 0, int FieldNo = 0);
  TVARNEXFieldDef* AddFieldDef();
  TVARNEXFieldDef* InsertFieldDef(int InsertPos);
  // "Das Feld '%s' wurde nicht gefunden" for a missing name.
  TVARNEXFieldDef* Find(const std::string& Name) const;
  // Brings the data set's own field definitions up to date; the Updated flag follows them.
  void Update();

 protected:
  platform::db::TCollectionItem* NewItem() override { return new TVARNEXFieldDef(this); }
  using platform::db::TDefCollection::Update;
};

enum TIndexCompression : std::uint8_t { icNone, icDuplicateByte, icTrailingByte, icFull };

class TVARNEXIndexDef : public platform::db::TNamedItem {
 public:
  explicit TVARNEXIndexDef(platform::db::TCollection* Owner);
  TVARNEXIndexDef(TVARNEXIndexDefs* Owner, const std::string& Name, const std::string& Fields,
                  platform::db::TIndexOptions Options, const std::string& DescFields,
                  TIndexCompression Compression, bool NoKeyStatistics);
  const char* ClassName() const override { return "TVARNEXIndexDef"; }

  // Empty while ixExpression is set.
  std::string Fields() const;
  void SetFields(const std::string& Value);
  const std::string& FieldExpression() const { return FFieldExpression; }
  const std::string& DescFields() const { return FDescFields; }
  // A non-empty list adds ixDescending.
  void SetDescFields(const std::string& Value);
  platform::db::TIndexOptions Options() const { return FOptions; }
  // ixDescending with no descending fields makes every field descending.
  void SetOptions(platform::db::TIndexOptions Value);
  TIndexCompression Compression = icNone;
  bool NoKeyStatistics = false;

  // The name; an unnamed primary index shows "<Primary>".
  std::string DisplayName() const override;
  // From a platform TIndexDef (compression and statistics reset) or a TVARNEXIndexDef.
  void Assign(const platform::db::TPersistent* Source) override;

 protected:
  void AssignTo(platform::db::TPersistent* Dest) const override;

 private:
  std::string FFieldExpression, FDescFields;
  platform::db::TIndexOptions FOptions = 0;
};

class TVARNEXIndexDefs : public platform::db::TDefCollection {
 public:
  explicit TVARNEXIndexDefs(platform::db::TDataSet* Owner);
  const char* ClassName() const override { return "TVARNEXIndexDefs"; }
  TVARNEXIndexDef* Items(int Index) const {
    return static_cast<TVARNEXIndexDef*>(platform::db::TCollection::Items(Index));
  }
  // "Doppelter Indexname '%s'" when the name is taken.
  TVARNEXIndexDef* Add(const std::string& Name, const std::string& Fields, platform::db::TIndexOptions Options,
                       const std::string& DescFields = "", TIndexCompression Compression = icNone,
                       bool NoKeyStatistics = false);
  TVARNEXIndexDef* AddIndexDef();
  // "Index '%s' wurde nicht gefunden".
  TVARNEXIndexDef* Find(const std::string& Name) const;
  void Update();
  // An exact match of the field list first, then the first list that starts with Fields and
  // continues with ";"; expression indexes are skipped, and indexes without
  // ixCaseInsensitive when CaseInsensitive is asked.
  TVARNEXIndexDef* GetIndexForFields(const std::string& Fields, bool CaseInsensitive);
  // "Kein Index für die Felder '%s' vorhanden" on a miss.
  TVARNEXIndexDef* FindIndexForFields(const std::string& Fields);

 protected:
  platform::db::TCollectionItem* NewItem() override { return new TVARNEXIndexDef(this); }
  void CheckName(const platform::db::TNamedItem* Item, const std::string& Name) const override;
  using platform::db::TDefCollection::Update;
};

}  // namespace varnex
