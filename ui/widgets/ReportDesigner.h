// The template editor of rDesign, a minimal one in place of the former pack's visual
// designer: the band list, the objects of a band, the selected object's or band's
// properties, the data set's field list (a double click puts "[label]" into the text), and
// a live preview of the first page.
//
// TReportDesign is the editing without widgets; TReportDesigner the dialog over it; TQtReportUi
// the service's windows (preview, print dialog, file dialogs, this editor).
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

#include "ui/ReportService.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace ui {

class TSqlEdit;

// The query builder behind the button QBB of the query editor, set by the program that
// hosts the designer: the editor's SQL in; true with the SQL to take in its place.
using TQueryBuilderHook = std::function<bool(QWidget* parent, QString& sql)>;
void SetQueryBuilderHook(TQueryBuilderHook hook);

class TReportDesign {
 public:
  explicit TReportDesign(report::TReportTemplate report);
  const report::TReportTemplate& Report() const { return report_; }
  // Changed against the template it started from (as written).
  bool Changed() const;

  // New bands go where their kind belongs: titles and headers before the master data,
  // footers and the summary after it.
  int AddBand(report::TBandKind kind);
  void RemoveBand(int band);
  int AddObject(int band, report::TObjectKind kind);
  void RemoveObject(int band, int object);
  // Replaces an object after checking its texts; false with the reason (nothing changed).
  bool SetObject(int band, int object, report::TObject value, QString* error);
  bool SetBand(int band, double height, const QString& condition, QString* error);
  void SetTitle(const QString& title) { report_.title = title; }
  void SetQuery(const QString& sql) { report_.query = sql; }

 private:
  report::TReportTemplate report_;
  QByteArray original_;
};

class TReportDesigner : public QDialog {
 public:
  TReportDesigner(report::TReportTemplate report, platform::db::TDataSet* data, QWidget* parent = nullptr);
  TReportDesign& Design() { return design_; }
  // The field labels offered.
  const QStringList& Fields() const { return fields_; }
  // The live preview's page as last drawn.
  QImage PreviewImage() const;
  // Redraws the live preview now (the editor waits a moment after each change).
  void RefreshPreview();
  void SelectBand(int band);
  void SelectObject(int object);

 private:
  QGroupBox* ListBox(const QString& caption, const QString& what, QListWidget** list, QComboBox** kind,
                     QPushButton** add, QPushButton** remove);
  void FillBands();
  void FillObjects();
  void FillProperties();
  void ApplyProperties();
  void Changed();

  TReportDesign design_;
  platform::db::TDataSet* data_;
  QStringList fields_;
  int band_ = -1, object_ = -1;
  bool filling_ = false;
  QListWidget* bands_ = nullptr;
  QListWidget* objects_ = nullptr;
  QListWidget* field_list_ = nullptr;
  QLineEdit* title_ = nullptr;
  TSqlEdit* query_ = nullptr;
  QPushButton* query_builder_ = nullptr;
  QComboBox* band_kind_ = nullptr;
  QComboBox* object_kind_ = nullptr;
  QDoubleSpinBox* x_ = nullptr;
  QDoubleSpinBox* y_ = nullptr;
  QDoubleSpinBox* w_ = nullptr;
  QDoubleSpinBox* h_ = nullptr;
  QDoubleSpinBox* band_height_ = nullptr;
  QDoubleSpinBox* font_size_ = nullptr;
  QLineEdit* text_ = nullptr;
  QLineEdit* field_ = nullptr;
  QLineEdit* format_ = nullptr;
  QLineEdit* condition_ = nullptr;
  QComboBox* align_ = nullptr;
  QCheckBox* bold_ = nullptr;
  QCheckBox* frame_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* preview_ = nullptr;
  QTimer* preview_timer_ = nullptr;
};

// The service's windows as Qt dialogs, owned by `parent`.
class TQtReportUi : public TReportUi {
 public:
  explicit TQtReportUi(QWidget* parent) : parent_(parent) {}
  void Preview(report::TReportPages& pages) override;
  bool Print(report::TReportPages& pages, QString* error) override;
  bool Design(report::TReportTemplate& report, platform::db::TDataSet* data) override;
  QString OpenFileName(const QString& folder) override;
  QString SaveFileName(const QString& folder) override;

 private:
  QWidget* parent_;
};

}  // namespace ui
