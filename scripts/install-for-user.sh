#!/usr/bin/env bash
# Builds Furlox32 and Furlox16 and installs them for the current user under
# ProfileFolder/Vellacor/Furlox (ProfileFolder = USERPROFILE when set, otherwise HOME):
# the programs into Exec, and the Data and Resources folders when they are missing.
# Running it again replaces the two programs and nothing else: the data files, the
# condition books and History.Lst are left as they are.
#
#   scripts/install-for-user.sh            build in build-install/ beside the sources
#   FURLOX_BUILD_DIR=/tmp/b scripts/install-for-user.sh
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FURLOX_BUILD_DIR:-$repo/build-install}"

profile="${USERPROFILE:-}"
if [ -z "$profile" ]; then profile="${HOME:-}"; fi
if [ -z "$profile" ]; then
    echo "install-for-user: neither USERPROFILE nor HOME is set; cannot tell where to install." >&2
    exit 1
fi
furlox="$profile/Vellacor/Furlox"

missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v c++ >/dev/null || missing+=(g++)
if ! ls /usr/lib/*/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake >/dev/null 2>&1 &&
    ! ls /usr/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake >/dev/null 2>&1; then
    missing+=(qt6-base-dev)
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "install-for-user: missing build tools. Install them with:" >&2
    echo "    sudo apt-get install ${missing[*]}" >&2
    exit 1
fi

echo "Building Furlox in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFURLOX_GUI=ON -DFURLOX_TESTS=OFF
cmake --build "$build"

echo "Installing into $furlox"
cmake --install "$build" --prefix "$furlox"
# Made here as well, in case the build left them out; existing folders keep their contents.
mkdir -p "$furlox/Data" "$furlox/Resources"

status=0
for program in Furlox32 Furlox16; do
    if [ ! -x "$furlox/Exec/$program" ]; then
        echo "install-for-user: $program was not installed into $furlox/Exec" >&2
        status=1
    fi
done
if [ $status -ne 0 ]; then exit $status; fi

cat <<DONE

Furlox is installed.
  Programs:        $furlox/Exec/Furlox32, $furlox/Exec/Furlox16
  Data files:      $furlox/Data  (the data service delivers its files here)
  Condition books: $furlox/Resources

Start it with
  "$furlox/Exec/Furlox16"
The launcher puts a "Vellacor FURLOX-32" shortcut on your desktop for the next time.
DONE
