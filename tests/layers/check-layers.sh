#!/usr/bin/env bash
# Each folder of src/ includes the headers of the folders below it only (see the README's
# folder layout). The ui folders are libraries of their own, but they all find their headers
# from src/, so a header of a sibling would compile; this check is what keeps them apart.
# Prints every include that crosses a layer the wrong way and fails when there is one.
set -euo pipefail
src="${1:?usage: check-layers.sh SRC_DIR}"

# A folder, then the folders its files may include besides their own. The analysis module
# implements the interface core declares for it (core loads it when a run needs it).
rules=(
    "platform|"
    "analysis|core platform"
    "core|platform"
    "services|core platform"
    "accounts|platform"
    "playback|platform"
    "player|playback core platform"
    "ui/kit|platform"
    "ui/signin|ui/kit accounts platform"
    "ui/composer|ui/kit core accounts platform"
    "ui/library|ui/kit core player playback platform"
)
# Folders that never include widgets.
headless=(platform analysis core services accounts playback player)

failed=0
for rule in "${rules[@]}"; do
    folder="${rule%%|*}"
    allowed="$folder ${rule#*|}"
    while IFS= read -r line; do
        file="${line%%:*}"
        header="$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$line")"
        # Headers found beside the file (no folder in the name) are its own.
        [[ "$header" == */* ]] || continue
        ok=0
        for layer in $allowed; do
            [[ "$header" == "$layer"/* ]] && ok=1
        done
        if [[ $ok == 0 ]]; then
            echo "$file includes \"$header\": $folder may include only $allowed"
            failed=1
        fi
    done < <(grep -rnE '^#include "' "$src/$folder" --include='*.h' --include='*.cpp' || true)
done

for folder in "${headless[@]}"; do
    if grep -rnE '^#include <Qt(Widgets|Gui)/|^#include <Q(Widget|Painter|Application|Menu|Image)>' \
        "$src/$folder" --include='*.h' --include='*.cpp'; then
        echo "$folder must not include QtGui or QtWidgets"
        failed=1
    fi
done
exit $failed
