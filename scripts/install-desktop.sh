#!/usr/bin/env bash
# Adds Orvo to the desktop's application menu for the current user: the
# resources/orvo.desktop entry, pointing at this checkout's build/bin/orvo (the
# program keeps its config folder and layout file beside it), and its icon.
#   scripts/install-desktop.sh          install
#   scripts/install-desktop.sh remove   take it away again
set -euo pipefail
cd "$(dirname "$0")/.."

DATA=${XDG_DATA_HOME:-$HOME/.local/share}
ENTRY="$DATA/applications/orvo.desktop"
ICON="$DATA/icons/hicolor/scalable/apps/orvo.svg"

if [[ "${1:-}" == remove ]]; then
    rm -f "$ENTRY" "$ICON"
    echo "install-desktop: removed $ENTRY and $ICON"
    exit 0
fi
PROGRAM="$(pwd)/build/bin/orvo"
if [[ ! -x "$PROGRAM" ]]; then
    echo "install-desktop: $PROGRAM is missing; run 'make build' first" >&2
    exit 2
fi
case "$PROGRAM" in
    *[\"\`\$\\\#%\&]*)
        echo "install-desktop: move the checkout to a path without \" \` \$ \\ # % or &" >&2
        exit 2
        ;;
esac
install -Dm644 resources/orvo.svg "$ICON"
mkdir -p "$(dirname "$ENTRY")"
sed 's#^Exec=orvo$#Exec="'"$PROGRAM"'"#' resources/orvo.desktop >"$ENTRY"
chmod 644 "$ENTRY"
command -v update-desktop-database >/dev/null && update-desktop-database -q "$DATA/applications" || true
echo "install-desktop: $ENTRY runs $PROGRAM"
