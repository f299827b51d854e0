#!/usr/bin/env bash
# Builds Furlox and starts Furlox32 on a small invented sample database.
#
# Installs the Debian packages that are missing (with sudo unless run as root), builds into
# build/, writes the sample into ./demo-profile the first time, and starts Furlox32 with
# that folder as its profile folder. The demo's desktop shortcut goes to
# demo-profile/Desktop, not onto your own desktop.
#
#   scripts/run-demo.sh
#   FURLOX_BUILD_DIR=/tmp/b FURLOX_DEMO_PROFILE=/tmp/demo scripts/run-demo.sh
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"

# The same packages as the tests need (scripts/deps.sh installs only what is missing).
bash "$repo/scripts/deps.sh"

build="${FURLOX_BUILD_DIR:-$repo/build}"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFURLOX_GUI=ON >/dev/null
cmake --build "$build" --target Furlox32 furlox

demo="${FURLOX_DEMO_PROFILE:-$repo/demo-profile}"
data="$demo/Vellacor/Furlox/Data"
if [ ! -d "$data" ]; then
    echo "Writing the sample database into $data" >&2
    "$build/src/cli/furlox" make-sample "$data" --scale small
fi

# Keep the demo's shortcut in the demo folder.
mkdir -p "$demo/Desktop" "$demo/.config"
printf 'XDG_DESKTOP_DIR="%s"\n' "$demo/Desktop" >"$demo/.config/user-dirs.dirs"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run-demo: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
    echo "On a machine without one, try: xvfb-run -s '-screen 0 1280x1024x24' $0" >&2
    exit 1
fi

# A few horses of the sample to type, from the first trainers' stables.
echo "Horses to try:" >&2
for letter in B D M S; do
    line=$("$build/src/cli/furlox" --data "$data" trainer "$letter" 2>/dev/null | head -n 1 || true)
    name="${line:4:20}"
    [ -n "$line" ] && echo "    ${name%"${name##*[! ]}"}" >&2
done

echo "Starting Furlox32 (type a horse name and press Enter; Escape ends it)" >&2
exec env USERPROFILE="$demo" XDG_CONFIG_HOME="$demo/.config" "$build/src/gui/Furlox32"
