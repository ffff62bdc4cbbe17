#include "platform/screen.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

#include <cstdlib>

namespace platform {

namespace {

// The functions of libX11 and libXrandr, bound on first use.
struct XApi {
  void* x11 = nullptr;
  void* xrandr = nullptr;
#define TRIVOK_X_FN(name) decltype(&::name) name = nullptr;
  TRIVOK_X_FN(XOpenDisplay)
  TRIVOK_X_FN(XCloseDisplay)
  TRIVOK_X_FN(XDefaultScreen)
  TRIVOK_X_FN(XDisplayWidth)
  TRIVOK_X_FN(XDisplayHeight)
  TRIVOK_X_FN(XDisplayWidthMM)
  TRIVOK_X_FN(XDisplayHeightMM)
  TRIVOK_X_FN(XDefaultDepth)
  TRIVOK_X_FN(XListPixmapFormats)
  TRIVOK_X_FN(XFree)
  TRIVOK_X_FN(XRootWindow)
  TRIVOK_X_FN(XGetAtomName)
  TRIVOK_X_FN(XInternAtom)
  TRIVOK_X_FN(XRRQueryExtension)
  TRIVOK_X_FN(XRRGetScreenResourcesCurrent)
  TRIVOK_X_FN(XRRFreeScreenResources)
  TRIVOK_X_FN(XRRGetOutputPrimary)
  TRIVOK_X_FN(XRRGetOutputInfo)
  TRIVOK_X_FN(XRRFreeOutputInfo)
  TRIVOK_X_FN(XRRGetCrtcInfo)
  TRIVOK_X_FN(XRRFreeCrtcInfo)
  TRIVOK_X_FN(XRRGetMonitors)
  TRIVOK_X_FN(XRRFreeMonitors)
  TRIVOK_X_FN(XRRGetOutputProperty)
#undef TRIVOK_X_FN
  bool ok = false;
};

const XApi& Api() {
  static const XApi api = [] {
    XApi a;
    a.x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    a.xrandr = a.x11 ? dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!a.xrandr) return a;
    bool all = true;
#define TRIVOK_BIND(lib, name)                                          \
  a.name = reinterpret_cast<decltype(a.name)>(dlsym(a.lib, #name)); \
  all = all && a.name;
    TRIVOK_BIND(x11, XOpenDisplay)
    TRIVOK_BIND(x11, XCloseDisplay)
    TRIVOK_BIND(x11, XDefaultScreen)
    TRIVOK_BIND(x11, XDisplayWidth)
    TRIVOK_BIND(x11, XDisplayHeight)
    TRIVOK_BIND(x11, XDisplayWidthMM)
    TRIVOK_BIND(x11, XDisplayHeightMM)
    TRIVOK_BIND(x11, XDefaultDepth)
    TRIVOK_BIND(x11, XListPixmapFormats)
    TRIVOK_BIND(x11, XFree)
    TRIVOK_BIND(x11, XRootWindow)
    TRIVOK_BIND(x11, XGetAtomName)
    TRIVOK_BIND(x11, XInternAtom)
    TRIVOK_BIND(xrandr, XRRQueryExtension)
    TRIVOK_BIND(xrandr, XRRGetScreenResourcesCurrent)
    TRIVOK_BIND(xrandr, XRRFreeScreenResources)
    TRIVOK_BIND(xrandr, XRRGetOutputPrimary)
    TRIVOK_BIND(xrandr, XRRGetOutputInfo)
    TRIVOK_BIND(xrandr, XRRFreeOutputInfo)
    TRIVOK_BIND(xrandr, XRRGetCrtcInfo)
    TRIVOK_BIND(xrandr, XRRFreeCrtcInfo)
    TRIVOK_BIND(xrandr, XRRGetMonitors)
    TRIVOK_BIND(xrandr, XRRFreeMonitors)
    TRIVOK_BIND(xrandr, XRRGetOutputProperty)
#undef TRIVOK_BIND
    a.ok = all;
    return a;
  }();
  return api;
}

double ModeRefresh(const XRRModeInfo& m) {
  if (!m.hTotal || !m.vTotal) return 0;
  double v = static_cast<double>(m.vTotal);
  if (m.modeFlags & RR_DoubleScan) v *= 2;
  if (m.modeFlags & RR_Interlace) v /= 2;
  return static_cast<double>(m.dotClock) / (static_cast<double>(m.hTotal) * v);
}

const XRRModeInfo* FindMode(const XRRScreenResources* res, RRMode id) {
  for (int i = 0; i < res->nmode; ++i)
    if (res->modes[i].id == id) return &res->modes[i];
  return nullptr;
}

std::string OutputEdid(const XApi& x, Display* dpy, RROutput output) {
  const Atom edid = x.XInternAtom(dpy, "EDID", True);
  if (edid == None) return {};
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (x.XRRGetOutputProperty(dpy, output, edid, 0, 256, False, False, AnyPropertyType, &type,
                             &format, &items, &after, &data) == Success &&
      data && format == 8)
    out.assign(reinterpret_cast<const char*>(data), items);
  if (data) x.XFree(data);
  return out;
}

}  // namespace

bool ReadScreenFacts(ScreenFacts* Facts) {
  *Facts = ScreenFacts{};
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  const XApi& x = Api();
  if (!x.ok) return false;
  Display* dpy = x.XOpenDisplay(nullptr);
  if (!dpy) return false;
  const int scr = x.XDefaultScreen(dpy);
  Facts->Width = x.XDisplayWidth(dpy, scr);
  Facts->Height = x.XDisplayHeight(dpy, scr);
  Facts->WidthMM = x.XDisplayWidthMM(dpy, scr);
  Facts->HeightMM = x.XDisplayHeightMM(dpy, scr);
  Facts->Depth = x.XDefaultDepth(dpy, scr);
  int nformats = 0;
  if (XPixmapFormatValues* f = x.XListPixmapFormats(dpy, &nformats)) {
    for (int i = 0; i < nformats; ++i)
      if (f[i].depth == Facts->Depth) Facts->BitsPerPixel = f[i].bits_per_pixel;
    x.XFree(f);
  }
  int ev = 0, err = 0;
  if (x.XRRQueryExtension(dpy, &ev, &err)) {
    const Window root = x.XRootWindow(dpy, scr);
    if (XRRScreenResources* res = x.XRRGetScreenResourcesCurrent(dpy, root)) {
      RROutput chosen = x.XRRGetOutputPrimary(dpy, root);
      if (chosen == None) {
        for (int i = 0; i < res->noutput && chosen == None; ++i) {
          XRROutputInfo* oi = x.XRRGetOutputInfo(dpy, res, res->outputs[i]);
          if (oi && oi->connection == RR_Connected) chosen = res->outputs[i];
          if (oi) x.XRRFreeOutputInfo(oi);
        }
      }
      if (chosen != None) {
        if (XRROutputInfo* oi = x.XRRGetOutputInfo(dpy, res, chosen)) {
          for (int i = 0; i < oi->nmode; ++i)
            if (const XRRModeInfo* m = FindMode(res, oi->modes[i]))
              Facts->Modes.push_back({static_cast<int32_t>(m->width),
                                      static_cast<int32_t>(m->height), ModeRefresh(*m)});
          if (oi->crtc) {
            if (XRRCrtcInfo* ci = x.XRRGetCrtcInfo(dpy, res, oi->crtc)) {
              if (const XRRModeInfo* m = FindMode(res, ci->mode)) Facts->Refresh = ModeRefresh(*m);
              x.XRRFreeCrtcInfo(ci);
            }
          }
          x.XRRFreeOutputInfo(oi);
        }
      }
      // The active monitors; a server that reports none active (Xvfb) gives its defined ones.
      int nmon = 0;
      XRRMonitorInfo* mons = x.XRRGetMonitors(dpy, root, True, &nmon);
      if (!mons || nmon == 0) {
        if (mons) x.XRRFreeMonitors(mons);
        nmon = 0;
        mons = x.XRRGetMonitors(dpy, root, False, &nmon);
      }
      if (mons) {
        for (int i = 0; i < nmon; ++i) {
          ScreenMonitor m;
          if (char* name = x.XGetAtomName(dpy, mons[i].name)) {
            m.Name = name;
            x.XFree(name);
          }
          m.X = mons[i].x;
          m.Y = mons[i].y;
          m.Width = mons[i].width;
          m.Height = mons[i].height;
          m.Primary = mons[i].primary != 0;
          if (mons[i].noutput > 0) m.Edid = OutputEdid(x, dpy, mons[i].outputs[0]);
          Facts->Monitors.push_back(std::move(m));
        }
        x.XRRFreeMonitors(mons);
      }
      x.XRRFreeScreenResources(res);
    }
  }
  x.XCloseDisplay(dpy);
  return true;
}

}  // namespace platform
