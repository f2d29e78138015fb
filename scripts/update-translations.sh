#!/usr/bin/env bash
# Refreshes the translation sources from the program's own texts: every
# folder of the program, as a text the user reads may be marked in any layer
# (the fault names live beside the fault handler in platform/). Texts already
# translated are kept; new ones are added unfinished, to be translated in the
# .ts file itself. tests/gui/translation_test.cpp reads the same folders.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
for code in de en fr it ja; do
  /usr/bin/lupdate -silent -I "$root" -no-obsolete -locations none -target-language "$code" \
    "$root/base" "$root/carve" "$root/disk" "$root/engine" "$root/gui" "$root/platform" -ts "$root/resources/translations/gui_datarecovery_$code.ts"
done
