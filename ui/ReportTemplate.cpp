/*
 * Reads report templates from JSON into TReportTemplate and writes them back. ReadReportTemplate
 * goes top down through ReadPage, ReadBand, ReadObject and ReadFont, each wrapping its JSON object
 * in a Reader that checks types and ranges, records the keys asked for and refuses the rest. An
 * absent optional key leaves the target's initial value, and WriteReportTemplate relies on that by
 * leaving many such values out. The readers share one error string; callers stop at the first
 * failure so that its message, with the place in the template, survives.
 */
#include "ui/ReportTemplate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRectF>
#include <QRegularExpression>
#include <QSizeF>

#include <cmath>
#include <set>

namespace ui::report {

namespace {

// 4 << 20 is 4194304 bytes, the 4 MiB named in the error message.
constexpr qsizetype kMaxTemplateBytes = 4 << 20;
// The object limit counts per band, not per template.
constexpr int kMaxBands = 64, kMaxObjects = 2000;
constexpr double kMaxLength = 2000;  // mm

struct BandName {
  const char* name;
  TBandKind kind;
};
// Used in both directions, by Choice when reading and by BandKindName when writing, so a kind
// missing here could neither be read nor written under its name.
constexpr BandName kBands[] = {{"ReportTitle", TBandKind::ReportTitle}, {"PageHeader", TBandKind::PageHeader},
                               {"GroupHeader", TBandKind::GroupHeader}, {"MasterData", TBandKind::MasterData},
                               {"GroupFooter", TBandKind::GroupFooter}, {"PageFooter", TBandKind::PageFooter},
                               {"Summary", TBandKind::Summary}};
struct ObjectName {
  const char* name;
  TObjectKind kind;
};
constexpr ObjectName kObjects[] = {{"Text", TObjectKind::Text},         {"Field", TObjectKind::Field},
                                   {"Line", TObjectKind::Line},         {"Rect", TObjectKind::Rect},
                                   {"Picture", TObjectKind::Picture},   {"Barcode128", TObjectKind::Barcode128},
                                   {"QRCode", TObjectKind::QRCode}};
// The index is the TAlign value: "right" at index 2 is read as TAlign(2), and the writer indexes
// with int(align). The order must therefore match the enum.
constexpr const char* kAligns[] = {"left", "center", "right"};

struct PaperName {
  const char* name;
  QPageSize::PageSizeId id;
};
// Papers outside this table are written as [width, height] in millimetres.
constexpr PaperName kPapers[] = {{"A4", QPageSize::A4}, {"A5", QPageSize::A5}, {"A3", QPageSize::A3},
                                 {"Letter", QPageSize::Letter}};

// Reads one JSON object's keys, refusing keys it was not asked for.
class Reader {
 public:
  // Keeps its own copy of the object but only the pointer to the error text, which must outlive
  // the reader.
  Reader(const QJsonObject& o, QString place, QString* error) : o_(o), place_(std::move(place)), error_(error) {}
  // A list entry or a key's value: refused unless it is an object.
  Reader(const QJsonValue& v, QString place, QString* error) : Reader(v.toObject(), std::move(place), error) {
    // toObject gives an empty object for any other value, so after this failure later reads find
    // no keys and Done still returns false.
    if (!v.isObject()) Fail("must be an object");
  }
  // The choice that must be there.
  template <typename T, size_t N, typename Name>
  bool RequiredChoice(const char* key, const Name (&names)[N], T* out, T (*kind_of)(const Name&)) {
    if (!ok_) return false;
    // Choice accepts an absent key silently, so absence has to be caught before it.
    if (Get(key).isUndefined()) return Fail(QStringLiteral("\"%1\" missing").arg(QLatin1String(key)));
    Choice(key, names, out, kind_of);
    return ok_;
  }

  // Call it after every key has been asked for: it refuses each key that no Get has marked. A
  // misspelt "heigth" in a band is thus an error instead of a height silently left at its initial
  // value.
  bool Done() {
    if (!ok_) return false;
    for (auto it = o_.begin(); it != o_.end(); ++it)
      if (!seen_.count(it.key())) return Fail(QStringLiteral("unknown key \"%1\"").arg(it.key()));
    return true;
  }
  bool ok() const { return ok_; }
  // The first failure keeps its message and later ones only return false, so a caller may read
  // several keys in a row and test once at the end. Returning false lets callers write "return
  // r.Fail(...)".
  bool Fail(const QString& why) {
    if (ok_) *error_ = place_.isEmpty() ? why : place_ + ": " + why;
    ok_ = false;
    return false;
  }
  const QString& Place() const { return place_; }

  // Marks the key as known even when it is absent; reading the object past this method would make
  // Done refuse the key.
  QJsonValue Get(const char* key) {
    seen_.insert(QLatin1String(key));
    return o_.value(QLatin1String(key));
  }
  // Three outcomes: an absent key leaves *out as it was, a wrong type fails, a text is stored.
  // Number and Bool work the same way.
  void String(const char* key, QString* out) {
    const QJsonValue v = Get(key);
    if (v.isUndefined()) return;
    if (!v.isString()) {
      Fail(QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key)));
      return;
    }
    *out = v.toString();
  }
  // Both bounds are included. A number written as a text, such as "12", is refused and not
  // converted.
  void Number(const char* key, double* out, double lo, double hi) {
    const QJsonValue v = Get(key);
    if (v.isUndefined()) return;
    if (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < lo || v.toDouble() > hi) {
      Fail(QStringLiteral("\"%1\" must be a number from %2 to %3").arg(QLatin1String(key)).arg(lo).arg(hi));
      return;
    }
    *out = v.toDouble();
  }
  void Bool(const char* key, bool* out) {
    const QJsonValue v = Get(key);
    if (v.isUndefined()) return;
    if (!v.isBool()) {
      Fail(QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key)));
      return;
    }
    *out = v.toBool();
  }
  void Color(const char* key, QColor* out) {
    QString text;
    String(key, &text);
    // An empty text counts like an absent key and keeps the colour already set.
    if (!ok_ || text.isEmpty()) return;
    static const QRegularExpression rgb(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!rgb.match(text).hasMatch()) {
      Fail(QStringLiteral("\"%1\" must be a colour \"#RRGGBB\"").arg(QLatin1String(key)));
      return;
    }
    *out = QColor(text);
  }
  template <typename T, size_t N, typename Name>
  void Choice(const char* key, const Name (&names)[N], T* out, T (*kind_of)(const Name&)) {
    QString text;
    String(key, &text);
    // The second Get tells an absent key, which is fine, from an empty text, which goes on to the
    // loop and is refused as unknown.
    if (!ok_ || Get(key).isUndefined()) return;
    for (const Name& n : names)
      if (text == QLatin1String(NameOf(n))) {
        *out = kind_of(n);
        return;
      }
    Fail(QStringLiteral("unknown %1 \"%2\"").arg(QLatin1String(key), text));
  }

 private:
  template <typename Name>
  static const char* NameOf(const Name& n) {
    // A table entry is either a struct with a `name` or, as in kAligns, the bare string itself.
    if constexpr (std::is_pointer_v<Name>)
      return n;
    else
      return n.name;
  }
  const QJsonObject o_;
  QString place_;
  QString* error_;
  std::set<QString> seen_;
  bool ok_ = true;
};

bool ReadFont(Reader& parent, TFontSpec* font, QString* error) {
  const QJsonValue v = parent.Get("font");
  if (v.isUndefined()) return true;
  // The place grows with each level, so a message reads like: Report template "X", band 2
  // (MasterData), object 3, font: "size" must be a number from 1 to 200.
  Reader r(v, parent.Place() + ", font", error);
  r.String("family", &font->family);
  r.Number("size", &font->size, 1, 200);
  r.Bool("bold", &font->bold);
  r.Bool("italic", &font->italic);
  return r.Done();
}

bool ReadObject(const QJsonValue& v, const QString& place, TObject* obj, QString* error) {
  Reader r(v, place, error);
  if (!r.RequiredChoice("type", kObjects, &obj->kind, +[](const ObjectName& n) { return n.kind; })) return false;
  r.Number("x", &obj->x, 0, kMaxLength);
  r.Number("y", &obj->y, 0, kMaxLength);
  // Negative sizes pass here because a line may run left or up from its start; for the other kinds
  // they are refused further down, once the kind and both sizes are known.
  r.Number("w", &obj->w, -kMaxLength, kMaxLength);
  r.Number("h", &obj->h, -kMaxLength, kMaxLength);
  r.String("text", &obj->text);
  r.String("field", &obj->field);
  r.String("format", &obj->format);
  int align = 0;
  // The entry's index is its address minus the start of the table. This works because Choice takes
  // the array and its entries by reference; a copied entry would have an unrelated address.
  r.Choice("align", kAligns, &align, +[](const char* const& n) {
    return int(&n - &kAligns[0]);
  });
  obj->align = TAlign(align);
  r.Bool("frame", &obj->frame);
  r.Color("color", &obj->color);
  r.Color("fill", &obj->fill);
  r.Number("lineWidth", &obj->line_width, 0, 20);
  // r.ok() is tested first: ReadFont has a Reader of its own that knows nothing of an earlier
  // failure and could overwrite its message. Done comes last, after "font" has been marked as
  // seen.
  if (!r.ok() || !ReadFont(r, &obj->font, error) || !r.Done()) return false;
  if (obj->kind != TObjectKind::Line && (obj->w < 0 || obj->h < 0)) return r.Fail("negative size");
  QString why;
  // Parses the placeholders now, so a bad expression is reported on loading with its object's
  // place, and leaves the result in obj->parsed.
  if (!ParseObject(*obj, &why)) return r.Fail(why);
  return true;
}

bool ReadBand(const QJsonValue& v, const QString& place, TBand* band, QString* error) {
  Reader r(v, place, error);
  if (!r.RequiredChoice("kind", kBands, &band->kind, +[](const BandName& n) { return n.kind; })) return false;
  r.Number("height", &band->height, 0, kMaxLength);
  r.String("condition", &band->condition);
  const QJsonValue objects = r.Get("objects");
  // The kind is valid from here on, so the messages below can name it as well as the band's
  // number.
  if (!r.Done()) return false;
  const QString named = QStringLiteral("%1 (%2)").arg(place, QLatin1String(BandKindName(band->kind)));
  if (band->kind == TBandKind::GroupHeader) {
    TExpr condition;
    QString why;
    if (band->condition.trimmed().isEmpty()) {
      *error = named + ": a group header needs its \"condition\"";
      return false;
    }
    // Parsed only to check it; the band keeps the text and the parsed expression is dropped.
    if (!TExpr::Parse(band->condition, &condition, &why)) {
      *error = named + ": condition: " + why;
      return false;
    }
  } else if (!band->condition.isEmpty()) {
    *error = named + ": only a group header has a \"condition\"";
    return false;
  }
  // A band without "objects" is allowed and stays empty.
  if (objects.isUndefined()) return true;
  if (!objects.isArray() || objects.toArray().size() > kMaxObjects) {
    *error = named + ": \"objects\" must be a list of at most " + QString::number(kMaxObjects);
    return false;
  }
  const QJsonArray list = objects.toArray();
  for (qsizetype i = 0; i < list.size(); ++i) {
    TObject obj;
    // Numbers in messages start at 1: list[0] is reported as "object 1".
    if (!ReadObject(list[i], named + QStringLiteral(", object %1").arg(i + 1), &obj, error)) return false;
    band->objects.push_back(std::move(obj));
  }
  return true;
}

bool ReadPage(Reader& parent, TReportTemplate* t, QString* error) {
  const QJsonValue v = parent.Get("page");
  if (v.isUndefined()) return true;
  Reader r(v, parent.Place() + ", page", error);
  const QJsonValue size = r.Get("size");
  // "size" has two forms, so it is taken raw through Get and tested by type. When it is absent the
  // page size stays as it was.
  if (size.isString()) {
    bool found = false;
    for (const PaperName& p : kPapers)
      if (size.toString() == QLatin1String(p.name)) {
        t->page_size = QPageSize(p.id);
        found = true;
      }
    if (!found) return r.Fail(QStringLiteral("unknown paper \"%1\"").arg(size.toString()));
  } else if (size.isArray()) {
    const QJsonArray a = size.toArray();
    if (a.size() != 2 || !a[0].isDouble() || !a[1].isDouble() || !(a[0].toDouble() >= 10) ||
        !(a[1].toDouble() >= 10) || !(a[0].toDouble() <= kMaxLength) || !(a[1].toDouble() <= kMaxLength))
      return r.Fail("\"size\" must be [width, height] from 10 to 2000 mm");
    // Qt matches the dimensions against its known sizes with a small tolerance: [210, 297] becomes
    // A4 and is later written back by name.
    t->page_size = QPageSize(QSizeF(a[0].toDouble(), a[1].toDouble()), QPageSize::Millimeter);
  } else if (!size.isUndefined()) {
    return r.Fail("\"size\" must be a paper name or [width, height]");
  }
  QString orientation;
  r.String("orientation", &orientation);
  if (orientation == "landscape")
    t->orientation = QPageLayout::Landscape;
  else if (!orientation.isEmpty() && orientation != "portrait")
    return r.Fail(QStringLiteral("unknown orientation \"%1\"").arg(orientation));
  const QJsonValue margins = r.Get("margins");
  if (!margins.isUndefined()) {
    const QJsonArray a = margins.toArray();
    // The count is part of the test, since the four elements are indexed below. For a value that
    // is no array, toArray gives an empty one and the test fails too.
    bool good = margins.isArray() && a.size() == 4;
    for (const QJsonValue& m : a) good = good && m.isDouble() && m.toDouble() >= 0 && m.toDouble() <= 200;
    if (!good) return r.Fail("\"margins\" must be [left, top, right, bottom] from 0 to 200 mm");
    t->margins = QMarginsF(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble());
  }
  if (!r.Done()) return false;
  // Checked last, because it needs size, orientation and margins together: fullRect already has
  // the sides swapped for landscape. More than 10 mm must remain each way, so on portrait A4, 210
  // mm wide, left and right together must stay below 200 mm.
  const QSizeF paper = t->PageLayout().fullRect(QPageLayout::Millimeter).size();
  if (t->margins.left() + t->margins.right() >= paper.width() - 10 ||
      t->margins.top() + t->margins.bottom() >= paper.height() - 10)
    return r.Fail("the margins leave no room on the paper");
  return true;
}

// The former pack's templates are XML (or its binary streams): said as such.
bool LooksLikeFormerPack(const QByteArray& bytes) {
  const QByteArray head = bytes.left(512).trimmed();
  // The third test covers XML behind a UTF-8 byte order mark, which trimmed() does not remove. The
  // search in the first 4096 bytes also catches streams where the name is not at the start.
  return head.startsWith("<?xml") || head.startsWith("<TfrxReport") || head.startsWith("\xEF\xBB\xBF<") ||
         bytes.left(4096).contains("TfrxReport");
}

}  // namespace

const char* BandKindName(TBandKind kind) {
  for (const BandName& b : kBands)
    if (b.kind == kind) return b.name;
  // A kind outside the table gives an empty text, never null, so callers can pass the result
  // straight to QLatin1String.
  return "";
}

const char* ObjectKindName(TObjectKind kind) {
  for (const ObjectName& o : kObjects)
    if (o.kind == kind) return o.name;
  return "";
}

QPageLayout TReportTemplate::PageLayout() const {
  return QPageLayout(page_size, orientation, margins, QPageLayout::Millimeter);
}

const TBand* TReportTemplate::Find(TBandKind kind) const {
  // Gives the first match in template order. Group headers and footers may occur several times, so
  // for those this is not the whole set. The pointer is into `bands` and dies when that vector
  // changes or is destroyed.
  for (const TBand& b : bands)
    if (b.kind == kind) return &b;
  return nullptr;
}

bool ParseObject(TObject& obj, QString* error) {
  switch (obj.kind) {
    case TObjectKind::Field:
    case TObjectKind::Picture:
      if (obj.field.trimmed().isEmpty()) {
        *error = "\"field\" missing";
        return false;
      }
      // The name is wrapped in brackets below to become a placeholder, so a bracket inside it
      // would change where that placeholder ends.
      if (obj.field.contains('[') || obj.field.contains(']')) {
        *error = "\"field\" must be a field's name";
        return false;
      }
      // A picture needs only its field name and leaves `parsed` untouched. A field is parsed as a
      // text with a single placeholder: the name Total becomes "[Total]".
      return obj.kind == TObjectKind::Picture || TText::Parse("[" + obj.field + "]", &obj.parsed, error);
    case TObjectKind::Text:
    case TObjectKind::Barcode128:
    // A barcode's content may hold placeholders just like a text, so all three share the parser.
    case TObjectKind::QRCode: return TText::Parse(obj.text, &obj.parsed, error);
    case TObjectKind::Line:
    case TObjectKind::Rect: return true;
  }
  return true;
}

bool ReadReportTemplate(const QByteArray& bytes, const QString& what, TReportTemplate* out, QString* error) {
  const QString intro = QStringLiteral("Report template \"%1\"").arg(what);
  // Tested before the JSON parser runs, so the user is told about the format instead of getting a
  // syntax error at some byte.
  if (LooksLikeFormerPack(bytes)) {
    *error = intro + " is in the format of the former report pack, which cannot be read; it needs a template "
                     "of our own format";
    return false;
  }
  if (bytes.size() > kMaxTemplateBytes) {
    *error = intro + " is larger than 4 MiB";
    return false;
  }
  QJsonParseError parse_error;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse_error);
  if (doc.isNull() || !doc.isObject()) {
    *error = intro + " is no report template: " +
             (doc.isNull() ? parse_error.errorString() + QStringLiteral(" at byte %1").arg(parse_error.offset)
                           : QStringLiteral("not a JSON object"));
    return false;
  }
  const QJsonObject root = doc.object();
  // Everything is built in this local and moved to *out only at the end, so a failure leaves the
  // caller's template unchanged.
  TReportTemplate t;
  Reader r(root, intro, error);
  QString format;
  r.String("format", &format);
  // An absent "format" leaves the text empty and is refused here. A value of the wrong type has
  // already failed in String, and that message is kept.
  if (r.ok() && format != QLatin1String(kFormatName)) return r.Fail("\"format\" must be \"Trivok Report\"");
  double version = 1;
  // Lower and upper bound are both 1: the key may be absent, but any other version is refused.
  r.Number("version", &version, 1, 1);
  r.String("name", &t.name);
  r.String("title", &t.title);
  r.String("query", &t.query);
  if (!r.ok() || !ReadPage(r, &t, error)) return false;
  const QJsonValue bands = r.Get("bands");
  if (!r.Done()) return false;
  // Unlike the other keys, "bands" must be there, as an undefined value is no array. An empty list
  // is accepted.
  if (!bands.isArray() || bands.toArray().size() > kMaxBands)
    return r.Fail(QStringLiteral("\"bands\" must be a list of at most %1").arg(kMaxBands));
  const QJsonArray list = bands.toArray();
  int headers = 0, footers = 0;
  // Kinds other than group headers and footers may occur once; insert reports false in `second`
  // for a repeated one.
  std::set<TBandKind> single;
  for (qsizetype i = 0; i < list.size(); ++i) {
    TBand band;
    if (!ReadBand(list[i], intro + QStringLiteral(", band %1").arg(i + 1), &band, error)) return false;
    if (band.kind == TBandKind::GroupHeader)
      ++headers;
    else if (band.kind == TBandKind::GroupFooter)
      ++footers;
    else if (!single.insert(band.kind).second)
      return r.Fail(QStringLiteral("band %1: a second %2").arg(i + 1).arg(QLatin1String(BandKindName(band.kind))));
    t.bands.push_back(std::move(band));
  }
  // These counts are known only after the last band, so bands may come in any order. Two headers
  // with one footer pass, one header with two footers does not.
  if (footers > headers) return r.Fail("more group footers than group headers");
  if (headers > 0 && !single.count(TBandKind::MasterData)) return r.Fail("groups without a MasterData band");
  // A template without a name is called after its source, the file name or "Report <tag>" given by
  // the caller.
  if (t.name.isEmpty()) t.name = what;
  *out = std::move(t);
  return true;
}

QByteArray WriteReportTemplate(const TReportTemplate& t) {
  // Gives the "#RRGGBB" form that Reader::Color accepts; an alpha value is not stored.
  auto color = [](const QColor& c) { return c.name(QColor::HexRgb).toUpper(); };
  QJsonObject root;
  root["format"] = QLatin1String(kFormatName);
  root["version"] = 1;
  root["name"] = t.name;
  if (!t.title.isEmpty()) root["title"] = t.title;
  QJsonObject page;
  bool named = false;
  for (const PaperName& p : kPapers)
    if (t.page_size.id() == p.id) {
      page["size"] = QLatin1String(p.name);
      named = true;
    }
  // Sizes without a name in kPapers are stored in millimetres, the unit ReadPage expects for the
  // list form.
  if (!named) {
    const QSizeF s = t.page_size.size(QPageSize::Millimeter);
    page["size"] = QJsonArray{s.width(), s.height()};
  }
  page["orientation"] = t.orientation == QPageLayout::Landscape ? "landscape" : "portrait";
  page["margins"] = QJsonArray{t.margins.left(), t.margins.top(), t.margins.right(), t.margins.bottom()};
  root["page"] = page;
  if (!t.query.isEmpty()) root["query"] = t.query;
  QJsonArray bands;
  for (const TBand& b : t.bands) {
    QJsonObject band;
    band["kind"] = QLatin1String(BandKindName(b.kind));
    band["height"] = b.height;
    if (!b.condition.isEmpty()) band["condition"] = b.condition;
    QJsonArray objects;
    for (const TObject& o : b.objects) {
      QJsonObject obj;
      obj["type"] = QLatin1String(ObjectKindName(o.kind));
      obj["x"] = o.x;
      obj["y"] = o.y;
      obj["w"] = o.w;
      obj["h"] = o.h;
      if (!o.text.isEmpty()) obj["text"] = o.text;
      if (!o.field.isEmpty()) obj["field"] = o.field;
      if (!o.format.isEmpty()) obj["format"] = o.format;
      // From here on, values left out come back as the ones a new TObject starts with. The values
      // compared against, such as the black colour and the line width 0.2, must stay equal to
      // those initial values, or a saved template would change on reading.
      if (!(o.font == TFontSpec())) {
        obj["font"] = QJsonObject{
            {"family", o.font.family}, {"size", o.font.size}, {"bold", o.font.bold}, {"italic", o.font.italic}};
      }
      if (o.align != TAlign::Left) obj["align"] = QLatin1String(kAligns[int(o.align)]);
      if (o.frame) obj["frame"] = true;
      if (o.color != QColor(Qt::black)) obj["color"] = color(o.color);
      // An invalid colour means no fill, and the absent key leaves it that way.
      if (o.fill.isValid()) obj["fill"] = color(o.fill);
      if (o.line_width != 0.2) obj["lineWidth"] = o.line_width;
      objects.append(obj);
    }
    band["objects"] = objects;
    bands.append(band);
  }
  root["bands"] = bands;
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace ui::report
