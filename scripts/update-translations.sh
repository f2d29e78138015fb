#!/usr/bin/env bash
# Refreshes the translation sources from the program's own texts (sources
# and forms under gui/, and the engine's messages). Texts already translated are kept; new ones are
# added unfinished, to be translated in the .ts file itself.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
for code in de en fr it ja; do
  /usr/bin/lupdate -silent -I "$root" -no-obsolete -locations none -target-language "$code" \
    "$root/gui" "$root/engine" -ts "$root/resources/translations/gui_datarecovery_$code.ts"
done
