// Test program: loads the placement of the form named by argv[1] from the settings store and
// writes "Left Top Right Bottom State" to the file argv[2] ("none" when the key is missing),
// starting from the design placement 1 2 3 4 0.
#include <cstdio>

#include "client/SettingsStore.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  client::TFormPlacement form{{1, 2, 3, 4}, client::wsNormal};
  const bool found = client::LoadFormStore(argv[1], &form);
  std::FILE* f = std::fopen(argv[2], "w");
  if (!f) return 1;
  if (found)
    std::fprintf(f, "%d %d %d %d %d", form.Bounds.Left, form.Bounds.Top, form.Bounds.Right,
                 form.Bounds.Bottom, form.WindowState);
  else
    std::fputs("none", f);
  return std::fclose(f) == 0 ? 0 : 1;
}
