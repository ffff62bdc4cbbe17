// The skins of the style actions: palettes over the Fusion style, by the action's tag (1..10);
// tag 8 ("Style aus") is the platform's own style without a palette of ours.
#pragma once

#include <QPalette>

namespace ui {

struct TSkin {
  int Tag;
  const char* Name;     // the skin's stored name ("" for tag 8, which keeps the name)
  const char* Caption;  // the style action's caption
};

inline constexpr int kNativeStyleTag = 8;
inline constexpr int kDefaultSkinTag = 10;  // "Metropolis"
inline constexpr TSkin kSkins[] = {
    {1, "Darkroom", "Trivok Dark Room"},
    {2, "Office2019White", "Office 2013 White"},
    {3, "Office2019DarkGray", "Office 2013 Dark Gray"},
    {4, "McSkin", "MC Style"},
    {5, "MetropolisDark", "Metropolis Dark"},
    {6, "Office2013LightGray", "Office 2013 Light Gray"},
    {7, "Coffee", "Admins Coffee"},
    {8, "", "Style aus"},
    {9, "Office2019Colorful", "Office 2019 Colorful"},
    {10, "Metropolis", "Metropolis"},
};

// The skin of a tag; null for a tag outside 1..10.
const TSkin* SkinOfTag(int tag);
// The tag of a stored skin name; 0 when unknown.
int SkinTagOfName(const char* name);
// The palette of a skin tag (tag 8 and unknown tags: the style's standard palette).
QPalette SkinPalette(int tag, const QPalette& standard);

}  // namespace ui
