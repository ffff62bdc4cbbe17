// Items that stand for scanned PCs and SNMP devices: created from their scan data, or an
// existing item linked, through the item editor's table and its rules.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "client/ImportData.h"
#include "client/views/InventarEdit.h"
#include "engine/components/varnexdb_errors.h"
#include "engine/storage/varnexen_errors.h"
#include "platform/db/fields.h"

namespace client::views {

using platform::db::TDataSet;
using platform::db::TField;
using platform::db::Variant;

namespace {

// A result row: its fields' names and values.
using TRowValues = std::vector<std::pair<std::string, Variant>>;

// Names are compared exactly, and a name the row lacks yields Null instead of an error. Copy then
// passes that Null on to the item's field, so a column name used here has to match its SELECT to
// the letter.
Variant ValueOf(const TRowValues& row, const char* field) {
  for (const auto& [name, value] : row)
    if (name == field) return value;
  return Variant::Null();
}

void Copy(const TRowValues& row, const char* from, TDataSet& item, const char* to) {
  item.FieldByName(to)->SetValue(ValueOf(row, from));
}

void FillPC(const TRowValues& row, TDataSet& item) {
  Copy(row, "HOSTNAME", item, "INV_NAME");
  item.FieldByName("INV_GRUPPE")->SetAsString(kPCItemGroup);
  Copy(row, "SYSTEMMANUFACTURER", item, "INV_HERSTELLER");
  Copy(row, "SYSTEMMODEL", item, "INV_MODEL");
  Copy(row, "SYSTEMSERIAL", item, "INV_SERIENNUMMER");
  Copy(row, "REG_USER", item, "INV_ANWENDER");
  Copy(row, "SCANIP", item, "INV_REMOTE_ADR");
}

void FillSnmp(const TRowValues& row, TDataSet& item) {
  // SNMPNAME can be Null or present but empty; both get the placeholder kEmptySnmpName, so the
  // item does not end up without a name.
  const Variant name = ValueOf(row, "SNMPNAME");
  item.FieldByName("INV_NAME")->SetAsString(name.IsNull() || name.AsString().empty() ? std::string(kEmptySnmpName)
                                                                                     : name.AsString());
  item.FieldByName("INV_GRUPPE")->SetAsString(kSnmpItemGroup);
  Copy(row, "SNMPORGANIZATION", item, "INV_HERSTELLER");
  item.FieldByName("INV_MODEL")->SetAsString(kSnmpItemModel);
  Copy(row, "SNMPCONTACT", item, "INV_ANWENDER");
  Copy(row, "SNMPLOCATION", item, "INV_STANDORT");
  Copy(row, "IPADR", item, "INV_REMOTE_ADR");
  Copy(row, "SNMPDESCRIPTION", item, "INV_BESCHREIBUNG");
}

// What differs between PCs and SNMP devices.
struct TLinkKind {
  // CleanIdList's output goes in here as text, not as a parameter, so it may hold nothing but
  // decimal numbers and commas.
  const char* Select;     // %s takes the id list
  const char* IdField;    // the key of the result, the request and the item
  const char* NameField;  // the request's name line
  bool PCTags;            // the PC's search text rebuilt after a change
  void (*Fill)(const TRowValues& row, TDataSet& item);
};

// The outer join keeps a PC that has no TPC_BIOS row: its model, manufacturer and serial number
// come back Null and the item is still created. The column names must stay those that FillPC
// copies from.
const TLinkKind kPC{
    "SELECT TPC_ID.PC_ID,TPC_ID.HOSTNAME,TPC_ID.SCANIP,TPC_ID.REG_USER,TPC_BIOS.SYSTEMMODEL,"
    "TPC_BIOS.SYSTEMMANUFACTURER,TPC_BIOS.SYSTEMSERIAL FROM TPC_ID LEFT OUTER JOIN TPC_BIOS ON "
    "(TPC_ID.PC_ID = TPC_BIOS.PC_ID) WHERE TPC_ID.PC_ID IN (%s)",
    "PC_ID", "HOSTNAME", true, FillPC};
const TLinkKind kSnmp{
    "SELECT TTARVISH.SNMP_ID,TTARVISH.IPADR,TTARVISH.SNMPLOCATION,TTARVISH.SNMPNAME,TTARVISH.SNMPDESCRIPTION,"
    "TTARVISH.SNMPCONTACT,TTARVISH.SNMPORGANIZATION,TTARVISH.SNMPUSER FROM TTARVISH WHERE TTARVISH.SNMP_ID IN (%s)",
    "SNMP_ID", "SNMPNAME", false, FillSnmp};

// A decimal 32-bit integer (blanks around it allowed), or none.
std::optional<std::int32_t> ParseId(const std::string& text) {
  const size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  const std::string t = text.substr(b, e - b + 1);
  char* end = nullptr;
  // strtoll sets errno on overflow but never resets it, so an older error would otherwise make a
  // good number fail.
  errno = 0;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  // Refused in turn: a value beyond long long, a text without digits, anything left after the
  // digits ("12a" stops at the a) and a value that does not fit 32 bits.
  if (errno != 0 || end == t.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// The value of the request's first line "<name>=...", or none.
std::optional<std::string> RequestValue(const std::vector<std::string>& request, const std::string& name) {
  // The length test comes first so that line[name.size()] exists, and the '=' must follow at once:
  // "PC_ID2=7" is no match for PC_ID. "UID=" gives an empty text, which is not the same as none.
  for (const std::string& line : request)
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=')
      return line.substr(name.size() + 1);
  return std::nullopt;
}

// text with its "%s" markers replaced by the values in order.
std::string Fill(std::string text, std::initializer_list<std::string> values) {
  size_t at = 0;
  for (const std::string& v : values) {
    at = text.find("%s", at);
    if (at == std::string::npos) break;
    text.replace(at, 2, v);
    // The search goes on behind the inserted value, so an item whose own name contains "%s" does
    // not swallow the next value.
    at += v.size();
  }
  return text;
}

bool Pending(const TDataSet& ds) {
  return ds.Active() && (ds.State() == platform::db::dsEdit || ds.State() == platform::db::dsInsert);
}

std::string NameOf(const TDataSet& items) {
  const TField* f = items.FindField("INV_NAME");
  return f && !f->IsNull() ? f->AsString() : std::string();
}

}  // namespace

std::string CleanIdList(const std::string& ids) {
  // Each piece between commas passes through ParseId and is written anew from its number, so "5,
  // x,,007" becomes "5,7". Pieces that are no number vanish, duplicates stay.
  std::string out;
  size_t at = 0;
  while (at <= ids.size()) {
    const size_t comma = std::min(ids.find(',', at), ids.size());
    if (const auto id = ParseId(ids.substr(at, comma - at))) out += (out.empty() ? "" : ",") + std::to_string(*id);
    at = comma + 1;
  }
  return out;
}

void TfmInventarEdit::PCImport(const std::string& IDs) { ImportLinked(false, IDs); }
void TfmInventarEdit::SnmpImport(const std::string& IDs) { ImportLinked(true, IDs); }
void TfmInventarEdit::ChangePCLink(const std::vector<std::string>& aPCInfoBlock) { ChangeLink(false, aPCInfoBlock); }
void TfmInventarEdit::ChangeSnmpLink(const std::vector<std::string>& aPCInfoBlock) { ChangeLink(true, aPCInfoBlock); }

namespace {

// The item table opened for an operation (closed again when it was closed) with its bound
// controls suspended.
class TItemsInUse {
 public:
  TItemsInUse(TDM& dm, TDataSet& items) : items_(items), was_open_(items.Active()) {
    items_.DisableControls();
    if (!was_open_) dm.OpenData(&items_);
  }
  // An exception leaving a destructor during unwinding would end the program, so a failed Close is
  // swallowed. EnableControls stands outside the try and thus also runs after such a failure.
  ~TItemsInUse() {
    try {
      if (!was_open_) items_.Close();
    } catch (const std::exception&) {
    }
    items_.EnableControls();
  }
  TItemsInUse(const TItemsInUse&) = delete;
  TItemsInUse& operator=(const TItemsInUse&) = delete;

 private:
  TDataSet& items_;
  bool was_open_;
};

}  // namespace

namespace {

// Posts the items' pending record; a refused post drops it and raises again.
void PostOrCancel(TDataSet& items) {
  try {
    items.Post();
  } catch (...) {
    if (Pending(items)) items.Cancel();
    throw;
  }
}

}  // namespace

// Works in two passes: the scan rows are copied into memory, then one item is appended and posted
// for each id that has none yet. Each post stands alone, so when a later one fails the items
// before it remain and the rest are not tried.
void TfmInventarEdit::ImportLinked(bool snmp, const std::string& IDs) {
  const TLinkKind& kind = snmp ? kSnmp : kPC;
  const std::string ids = CleanIdList(IDs);
  if (ids.empty()) return;
  // The rows first, so the shared query is free again before the items are written.
  std::vector<std::pair<std::int32_t, TRowValues>> rows;
  varnex::TVARNEXQuery& q = dm_.ExecQuery;
  try {
    q.Close();
    q.SQL().Clear();
    q.SQL().SetText(Fill(kind.Select, {ids}));
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      TRowValues values;
      for (int i = 0; i < q.FieldCount(); ++i) values.emplace_back(q.Fields()[i]->FieldName(), q.Fields()[i]->Value());
      rows.emplace_back(q.FieldByName(kind.IdField)->AsInteger(), std::move(values));
    }
    q.Close();
  } catch (const std::exception& e) {
    q.Close();
    dm_.Messages.ShowError(e.what());
    // TTARVISH is missing until the SNMP scanner ran.
    dm_.CheckLostDatabase(e);
    return;
  }
  if (rows.empty()) return;
  try {
    // use lives inside the try block, so after a failure the table is closed again, if it was
    // closed before, and the controls are back before ShowFailure is reached.
    TItemsInUse use(dm_, Items);
    for (const auto& [id, values] : rows) {
      // An id that already has an item is passed over, so running the import again adds no second
      // one.
      if (Items.Locate(kind.IdField, Variant(id), {})) continue;
      Items.Append();
      // A failure while filling would leave a half-filled new record pending. The post stays
      // outside because PostOrCancel does its own cancel.
      try {
        Items.FieldByName(kind.IdField)->SetAsInteger(id);
        kind.Fill(values, Items);
        BuildInvTags(Items);
      } catch (...) {
        Items.Cancel();
        throw;
      }
      PostOrCancel(Items);
      if (kind.PCTags) TIDM(&dm_.myDatabase).UpPCTags(id);
      SendInventarMsg(0, 1);
    }
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
}

// Runs in two steps: the item that holds the id is released, then the item with the request's UID
// takes it over. Each step asks first, and a No ends the call. The release is posted by itself, so
// it stands when there is no UID or when the second question is declined.
void TfmInventarEdit::ChangeLink(bool snmp, const std::vector<std::string>& request) {
  const TLinkKind& kind = snmp ? kSnmp : kPC;
  const std::optional<std::string> id_text = RequestValue(request, kind.IdField);
  const std::optional<std::int32_t> id = id_text ? ParseId(*id_text) : std::nullopt;
  if (!id) return;
  const std::string uid = RequestValue(request, "UID").value_or("");
  const std::string name = RequestValue(request, kind.NameField).value_or("");
  try {
    TItemsInUse use(dm_, Items);
    if (Items.Locate(kind.IdField, Variant(*id), {})) {
      if (!dm_.Messages.AskYesNo(Fill(kUnlinkQuestion, {NameOf(Items)}))) return;
      Items.Edit();
      Items.FieldByName(kind.IdField)->Clear();
      PostOrCancel(Items);
    }
    if (uid.empty() || !Items.Locate("UID", Variant(uid), {})) return;
    // The first marker takes the found item's present name, the second the name it will get below.
    if (!dm_.Messages.AskYesNo(Fill(kRelinkQuestion, {NameOf(Items), name}))) return;
    Items.Edit();
    try {
      Items.FieldByName(kind.IdField)->SetAsInteger(*id);
      Items.FieldByName("INV_NAME")->SetAsString(name);
      BuildInvTags(Items);
    } catch (...) {
      Items.Cancel();
      throw;
    }
    PostOrCancel(Items);
    if (kind.PCTags) TIDM(&dm_.myDatabase).UpPCTags(*id);
    SendInventarMsg(0, 1);
  } catch (const platform::db::EAbort&) {
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
}

}  // namespace client::views
