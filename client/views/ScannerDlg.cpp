#include "client/views/ScannerDlg.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include "client/ClientRoutines.h"
#include "client/views/ScanPdf.h"

namespace client::views {

const char* const kPixelTypeNames[10] = {"Black&White", "GrayScale", "RGB",   "Palette", "CMY",
                                         "CMYK",        "YUV",       "YUVK",  "CIEXYZ",  "LAB"};

std::string PixelTypeOfMode(const std::string& mode) {
  const QString m = QString::fromStdString(mode);
  if (m.compare("Lineart", Qt::CaseInsensitive) == 0) return kPixelTypeNames[0];
  if (m.compare("Gray", Qt::CaseInsensitive) == 0) return kPixelTypeNames[1];
  if (m.compare("Color", Qt::CaseInsensitive) == 0) return kPixelTypeNames[2];
  return {};
}

TSourceKind SourceKindOf(const std::string& source) {
  const QString s = QString::fromStdString(source);
  if (s.compare("ADF Duplex", Qt::CaseInsensitive) == 0) return TSourceKind::Duplex;
  if (s.compare("ADF", Qt::CaseInsensitive) == 0 || s.compare("Automatic Document Feeder", Qt::CaseInsensitive) == 0)
    return TSourceKind::Feeder;
  return TSourceKind::Flatbed;
}

namespace {

// sane_init once for all users in the process; sane_exit when the last one goes.
std::mutex sane_mutex;
int sane_users = 0;

struct TSaneUse {
  TSaneUse() {
    std::lock_guard<std::mutex> lock(sane_mutex);
    if (sane_users++ == 0) {
      SANE_Int version = 0;
      sane_init(&version, nullptr);
    }
  }
  ~TSaneUse() {
    std::lock_guard<std::mutex> lock(sane_mutex);
    if (--sane_users == 0) sane_exit();
  }
  TSaneUse(const TSaneUse&) = delete;
  TSaneUse& operator=(const TSaneUse&) = delete;
};

std::string ScanError(SANE_Status status) { return std::string(kScanErrorPrefix) + sane_strstatus(status); }

}  // namespace

// One open SANE device and its options by name.
class TSaneDevice {
 public:
  static std::vector<std::string> Devices() {
    TSaneUse use;
    const SANE_Device** list = nullptr;
    std::vector<std::string> names;
    if (sane_get_devices(&list, SANE_FALSE) == SANE_STATUS_GOOD && list)
      for (int i = 0; list[i]; ++i) names.emplace_back(list[i]->name);
    return names;
  }
  // Null and *status when it cannot be opened.
  static std::unique_ptr<TSaneDevice> Open(const std::string& name, SANE_Status* status) {
    auto d = std::unique_ptr<TSaneDevice>(new TSaneDevice);
    *status = sane_open(name.c_str(), &d->handle_);
    if (*status != SANE_STATUS_GOOD) return nullptr;
    return d;
  }
  ~TSaneDevice() {
    if (handle_) sane_close(handle_);
  }
  TSaneDevice(const TSaneDevice&) = delete;
  TSaneDevice& operator=(const TSaneDevice&) = delete;
  SANE_Handle Handle() const { return handle_; }

  // The option's number and descriptor when the device has it active; 0 otherwise.
  int Find(const char* name, const SANE_Option_Descriptor** desc) const {
    for (int i = 1;; ++i) {
      const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
      if (!d) return 0;
      if (d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap)) {
        *desc = d;
        return i;
      }
    }
  }
  std::vector<std::string> StringList(const char* name) const {
    const SANE_Option_Descriptor* d = nullptr;
    std::vector<std::string> out;
    if (Find(name, &d) && d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
      for (int i = 0; d->constraint.string_list[i]; ++i) out.emplace_back(d->constraint.string_list[i]);
    return out;
  }
  std::string GetString(const char* name) const {
    const SANE_Option_Descriptor* d = nullptr;
    const int n = Find(name, &d);
    if (!n || d->type != SANE_TYPE_STRING || d->size <= 0) return {};
    std::string value(static_cast<size_t>(d->size), '\0');
    if (sane_control_option(handle_, n, SANE_ACTION_GET_VALUE, value.data(), nullptr) != SANE_STATUS_GOOD) return {};
    value.resize(std::strlen(value.c_str()));
    return value;
  }
  // A number (SANE_Int or SANE_Fixed, whole units); fallback when missing.
  int GetNumber(const char* name, int fallback) const {
    const SANE_Option_Descriptor* d = nullptr;
    const int n = Find(name, &d);
    SANE_Word w = 0;
    if (!n || d->size != sizeof(SANE_Word) || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) ||
        sane_control_option(handle_, n, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD)
      return fallback;
    return d->type == SANE_TYPE_FIXED ? static_cast<int>(SANE_UNFIX(w) + 0.5) : w;
  }
  std::pair<int, int> Range(const char* name, std::pair<int, int> fallback) const {
    const SANE_Option_Descriptor* d = nullptr;
    if (!Find(name, &d) || d->constraint_type != SANE_CONSTRAINT_RANGE) return fallback;
    const auto unfix = [d](SANE_Word w) { return d->type == SANE_TYPE_FIXED ? static_cast<int>(SANE_UNFIX(w)) : w; };
    return {unfix(d->constraint.range->min), unfix(d->constraint.range->max)};
  }
  // Sets an option the device has and lets the caller set, from text: strings as they are,
  // numbers (whole units, also for SANE_Fixed), booleans as "yes"/"no"/"1"/"0".
  SANE_Status Set(const char* name, const std::string& text) {
    const SANE_Option_Descriptor* d = nullptr;
    const int n = Find(name, &d);
    if (!n || !SANE_OPTION_IS_SETTABLE(d->cap)) return SANE_STATUS_UNSUPPORTED;
    if (d->type == SANE_TYPE_STRING) {
      std::string value = text;
      value.resize(static_cast<size_t>(d->size > 0 ? d->size : 1), '\0');
      return sane_control_option(handle_, n, SANE_ACTION_SET_VALUE, value.data(), nullptr);
    }
    if (d->size != sizeof(SANE_Word)) return SANE_STATUS_UNSUPPORTED;
    SANE_Word w = 0;
    if (d->type == SANE_TYPE_BOOL) {
      w = text == "yes" || text == "1" || text == "true" ? SANE_TRUE : SANE_FALSE;
    } else if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) {
      const int v = std::atoi(text.c_str());
      w = d->type == SANE_TYPE_FIXED ? SANE_FIX(v) : v;
    } else {
      return SANE_STATUS_UNSUPPORTED;
    }
    return sane_control_option(handle_, n, SANE_ACTION_SET_VALUE, &w, nullptr);
  }

 private:
  TSaneDevice() = default;
  TSaneUse use_;
  SANE_Handle handle_ = nullptr;
};

TScannerDlgFm::TScannerDlgFm(TDM& dm) : dm_(dm) {}

TScannerDlgFm::~TScannerDlgFm() { Close(); }

void TScannerDlgFm::Prepare() {
  if (Sources.empty()) {
    Sources.push_back(kScannerChoose);
    for (std::string& name : TSaneDevice::Devices()) Sources.push_back(std::move(name));
    source_ = 0;
  }
  FilePath = StripTrailingBackslash(GetArchiveCacheDir("ScanTmp"));
  if (!FilePath.empty() && FilePath.back() == '/') FilePath.pop_back();
}

bool TScannerDlgFm::SelectSource(int index) {
  if (Scanning()) return false;
  device_.reset();
  source_ = 0;
  Colors.clear();
  modes_.clear();
  CurrentColor = -1;
  FeederAvailable = Feeder = DuplexAvailable = false;
  if (index <= 0 || index >= static_cast<int>(Sources.size())) return index == 0;
  SANE_Status status = SANE_STATUS_GOOD;
  device_ = TSaneDevice::Open(Sources[static_cast<size_t>(index)], &status);
  if (!device_) {
    dm_.Messages.ShowError(ScanError(status));
    return false;
  }
  source_ = index;
  const std::string current = device_->GetString(SANE_NAME_SCAN_MODE);
  for (const std::string& mode : device_->StringList(SANE_NAME_SCAN_MODE)) {
    const std::string shown = PixelTypeOfMode(mode);
    if (shown.empty()) continue;
    if (mode == current) CurrentColor = static_cast<int>(Colors.size());
    Colors.push_back(shown);
    modes_.push_back(mode);
  }
  for (const std::string& s : device_->StringList(SANE_NAME_SCAN_SOURCE)) {
    FeederAvailable |= SourceKindOf(s) == TSourceKind::Feeder;
    DuplexAvailable |= SourceKindOf(s) == TSourceKind::Duplex;
  }
  Feeder = SourceKindOf(device_->GetString(SANE_NAME_SCAN_SOURCE)) != TSourceKind::Flatbed;
  Resolution = device_->GetNumber(SANE_NAME_SCAN_RESOLUTION, Resolution);
  std::tie(MinResolution, MaxResolution) = device_->Range(SANE_NAME_SCAN_RESOLUTION, {1, 9600});
  return true;
}

bool TScannerDlgFm::StartScan(const std::string& color, int dpi, bool feeder, bool duplex) {
  if (!ScanEnabled()) return false;
  if (worker_.joinable()) worker_.join();
  std::string mode;
  for (size_t i = 0; i < Colors.size(); ++i)
    if (Colors[i] == color) mode = modes_[i];
  done_ = false;
  cancel_ = false;
  progress_ = 0;
  result_.reset();
  worker_ = std::thread([this, mode, dpi, feeder, duplex] { Run(mode, dpi, feeder, duplex); });
  return true;
}

void TScannerDlgFm::Finish(bool ok, std::string message) {
  std::lock_guard<std::mutex> lock(mutex_);
  result_ = std::pair{ok, std::move(message)};
  done_ = true;
}

void TScannerDlgFm::Run(std::string mode, int dpi, bool feeder, bool duplex) {
  TSaneDevice& d = *device_;
  if (!mode.empty()) d.Set(SANE_NAME_SCAN_MODE, mode);
  d.Set(SANE_NAME_SCAN_RESOLUTION, std::to_string(dpi));
  // The feeder (its duplex form when asked and offered) or the first other source.
  std::string wanted;
  for (const std::string& s : d.StringList(SANE_NAME_SCAN_SOURCE)) {
    const TSourceKind kind = SourceKindOf(s);
    const TSourceKind want = !feeder ? TSourceKind::Flatbed : duplex && DuplexAvailable ? TSourceKind::Duplex
                                                                                        : TSourceKind::Feeder;
    if (kind == want && wanted.empty()) wanted = s;
  }
  if (!wanted.empty()) d.Set(SANE_NAME_SCAN_SOURCE, wanted);
  // Automatic deskew, cropping and rotation only where the backend has such options.
  for (const char* option : {"swdeskew", "swcrop", "swderotate"}) d.Set(option, "yes");
  for (const auto& [name, value] : ExtraOptions) d.Set(name.c_str(), value);

  std::vector<unsigned char> buffer(64 * 1024);
  int pages = 0;
  for (;;) {
    SANE_Status status = sane_start(d.Handle());
    if (status == SANE_STATUS_NO_DOCS) {
      sane_cancel(d.Handle());
      if (pages == 0) return Finish(false, kNoPaperMessage);
      return Finish(true, {});
    }
    if (status != SANE_STATUS_GOOD) {
      sane_cancel(d.Handle());
      return Finish(cancel_ && pages > 0, cancel_ ? std::string() : ScanError(status));
    }
    SANE_Parameters p{};
    if ((status = sane_get_parameters(d.Handle(), &p)) != SANE_STATUS_GOOD) {
      sane_cancel(d.Handle());
      return Finish(false, ScanError(status));
    }
    const std::int64_t expected = p.lines > 0 ? std::int64_t{p.bytes_per_line} * p.lines : 0;
    std::string bytes;
    if (expected > 0 && expected < (std::int64_t{1} << 31)) bytes.reserve(static_cast<size_t>(expected));
    progress_ = 0;
    for (;;) {
      SANE_Int n = 0;
      status = sane_read(d.Handle(), buffer.data(), static_cast<SANE_Int>(buffer.size()), &n);
      if (status != SANE_STATUS_GOOD) break;
      bytes.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
      if (expected > 0) progress_ = static_cast<int>(std::min<std::int64_t>(100, bytes.size() * 100 / expected));
    }
    if (status == SANE_STATUS_NO_DOCS) {
      sane_cancel(d.Handle());
      return pages == 0 ? Finish(false, kNoPaperMessage) : Finish(true, {});
    }
    if (status != SANE_STATUS_EOF) {
      sane_cancel(d.Handle());
      if (status == SANE_STATUS_CANCELLED || cancel_) return Finish(pages > 0, {});
      return Finish(false, ScanError(status));
    }
    TScanFrame frame;
    frame.format = p.format == SANE_FRAME_GRAY ? 0 : p.format == SANE_FRAME_RGB ? 1 : 2;
    frame.bytes_per_line = p.bytes_per_line;
    frame.pixels_per_line = p.pixels_per_line;
    frame.lines = p.lines;
    frame.depth = p.depth;
    std::string error;
    QImage image = FrameToImage(frame, bytes, dpi, &error);
    if (image.isNull()) {
      sane_cancel(d.Handle());
      return Finish(false, std::string(kScanErrorPrefix) + error);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      scanned_.push_back(std::move(image));
    }
    ++pages;
    progress_ = 0;
    if (!feeder || cancel_) break;
  }
  sane_cancel(d.Handle());
  Finish(true, {});
}

std::optional<bool> TScannerDlgFm::TakeResult() {
  if (!done_) return std::nullopt;
  if (worker_.joinable()) worker_.join();
  std::optional<std::pair<bool, std::string>> result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (QImage& page : scanned_) Pages.push_back(std::move(page));
    scanned_.clear();
    result.swap(result_);
  }
  if (!result) return std::nullopt;
  if (!result->second.empty()) {
    if (result->second == kNoPaperMessage)
      dm_.Messages.ShowInformation(result->second);
    else
      dm_.Messages.ShowError(result->second);
  }
  return result->first;
}

void TScannerDlgFm::WaitScan() {
  if (worker_.joinable()) worker_.join();
}

bool TScannerDlgFm::Save(const std::string& name) {
  if (!IsValidFileName(name, true)) {
    dm_.Messages.ShowError("\"" + name + "\"" + kInvalidScanName);
    return false;
  }
  if (FilePath.empty()) {
    dm_.Messages.ShowError("Das Ausgabeverzeichnis konnte nicht erstellt werden!");
    return false;
  }
  const std::string path = FilePath + "/" + name + ".pdf";
  std::string error;
  if (!WriteScanPdf(Pages, path, &error)) {
    dm_.Messages.ShowError(error);
    return false;
  }
  sFileName = path;
  return true;
}

void TScannerDlgFm::Close() {
  if (worker_.joinable()) {
    cancel_ = true;
    if (device_) sane_cancel(device_->Handle());
    worker_.join();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scanned_.clear();
    result_.reset();
  }
  done_ = false;
  device_.reset();
  source_ = 0;
  Pages.clear();
}

}  // namespace client::views
