/*
 * Looks up skins by tag or stored name and builds their palettes from a table of colours. The tag
 * links kSkins in the header with the table here, so a new skin needs a row in both, or it gets
 * the standard palette.
 */
#include "ui/Skins.h"

#include <cstring>

namespace ui {

namespace {

// Colours are 0xRRGGBB; QColor ignores the alpha of a QRgb and makes them opaque.
struct Colors {
  int tag;
  QRgb window, window_text, base, alternate, text, button, button_text, highlight, highlighted_text;
};

// Tag 8 has no row on purpose: SkinPalette then finds nothing and returns the standard palette.
constexpr Colors kColors[] = {
    {1, 0x2b2b2b, 0xe6e6e6, 0x1e1e1e, 0x262626, 0xe6e6e6, 0x353535, 0xe6e6e6, 0x3d7ab8, 0xffffff},
    {2, 0xffffff, 0x262626, 0xffffff, 0xf5f5f5, 0x262626, 0xf3f3f3, 0x262626, 0x2b579a, 0xffffff},
    {3, 0x444444, 0xf0f0f0, 0x2f2f2f, 0x383838, 0xf0f0f0, 0x505050, 0xf0f0f0, 0x6a8fc0, 0xffffff},
    {4, 0xd9dde4, 0x1a1a1a, 0xffffff, 0xeef0f4, 0x1a1a1a, 0xc8cdd6, 0x1a1a1a, 0x5b7fb0, 0xffffff},
    {5, 0x1f1f1f, 0xf2f2f2, 0x141414, 0x1a1a1a, 0xf2f2f2, 0x2e2e2e, 0xf2f2f2, 0x2d89ef, 0xffffff},
    {6, 0xe8e8e8, 0x222222, 0xffffff, 0xf2f2f2, 0x222222, 0xdadada, 0x222222, 0x217346, 0xffffff},
    {7, 0xe9dcc9, 0x3b2a1a, 0xfbf6ee, 0xf2e8d9, 0x3b2a1a, 0xd8c3a5, 0x3b2a1a, 0x8b5a2b, 0xffffff},
    {9, 0xf3f3f3, 0x1f1f1f, 0xffffff, 0xf7f7f7, 0x1f1f1f, 0xe1e1e1, 0x1f1f1f, 0x0078d4, 0xffffff},
    {10, 0xffffff, 0x1f1f1f, 0xffffff, 0xf4f4f4, 0x1f1f1f, 0xececec, 0x1f1f1f, 0x1e88e5, 0xffffff},
};

// The mean of each channel, rounded down: 0xe6e6e6 on 0x1e1e1e gives (230 + 30) / 2 = 130, or
// 0x828282.
QColor Blend(QRgb a, QRgb b) {
  return QColor((qRed(a) + qRed(b)) / 2, (qGreen(a) + qGreen(b)) / 2, (qBlue(a) + qBlue(b)) / 2);
}

}  // namespace

const TSkin* SkinOfTag(int tag) {
  for (const TSkin& s : kSkins)
    if (s.Tag == tag) return &s;
  return nullptr;
}

// The empty name of tag 8 is skipped, so an empty stored name gives 0 and not 8.
int SkinTagOfName(const char* name) {
  for (const TSkin& s : kSkins)
    if (*s.Name && std::strcmp(s.Name, name) == 0) return s.Tag;
  return 0;
}

QPalette SkinPalette(int tag, const QPalette& standard) {
  for (const Colors& c : kColors) {
    if (c.tag != tag) continue;
    // Starting from the standard palette keeps its colours for the roles not set below.
    QPalette p(standard);
    // Without a group, setColor writes active, inactive and disabled alike, so the disabled shades
    // have to come last.
    p.setColor(QPalette::Window, QColor(c.window));
    p.setColor(QPalette::WindowText, QColor(c.window_text));
    p.setColor(QPalette::Base, QColor(c.base));
    p.setColor(QPalette::AlternateBase, QColor(c.alternate));
    p.setColor(QPalette::Text, QColor(c.text));
    p.setColor(QPalette::Button, QColor(c.button));
    p.setColor(QPalette::ButtonText, QColor(c.button_text));
    p.setColor(QPalette::Highlight, QColor(c.highlight));
    p.setColor(QPalette::HighlightedText, QColor(c.highlighted_text));
    p.setColor(QPalette::ToolTipBase, QColor(c.base));
    p.setColor(QPalette::ToolTipText, QColor(c.text));
    p.setColor(QPalette::PlaceholderText, Blend(c.text, c.base));
    // Disabled texts halfway between the text and its background.
    p.setColor(QPalette::Disabled, QPalette::Text, Blend(c.text, c.base));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, Blend(c.button_text, c.button));
    p.setColor(QPalette::Disabled, QPalette::WindowText, Blend(c.window_text, c.window));
    return p;
  }
  return standard;
}

}  // namespace ui
