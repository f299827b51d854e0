#!/usr/bin/env bash
# Builds Furlox32, Furlox16 and furlox and installs them for the current user under
# ProfileFolder/Vellacor/Furlox (ProfileFolder = USERPROFILE when set, otherwise HOME):
# the programs into Exec, and the Data and Resources folders when they are missing; an
# entry in the application menu with the Furlox icon (under ~/.local/share, or
# XDG_DATA_HOME when set); and the command line where a user's programs are found: furlox
# linked into ~/.local/bin, its man page into ~/.local/share/man/man1, where man finds the
# pages of the programs of ~/.local/bin, and its completion where bash-completion loads a
# user's own (~/.local/share/bash-completion/completions). Running it again replaces the
# programs, the menu entry, the icon, the link, the man page and the completion and nothing
# else: the data files, the condition books and History.Lst are left as they are.
# scripts/uninstall-for-user.sh takes it all away again.
#
#   scripts/install-for-user.sh            build in build-install/ beside the sources
#   FURLOX_BUILD_DIR=/tmp/b scripts/install-for-user.sh
#   FURLOX_BUILD_DIR=build FURLOX_NO_BUILD=1 scripts/install-for-user.sh
#                                          install what build/ holds, without building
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
data_home="${XDG_DATA_HOME:-${HOME:-$profile}/.local/share}"
menu_entry="$data_home/applications/vellacor-furlox.desktop"
# The XDG place of a user's programs, and the man pages that man finds beside it.
bin_dir="${HOME:-$profile}/.local/bin"
man_dir="${HOME:-$profile}/.local/share/man/man1"
completions="${BASH_COMPLETION_USER_DIR:-$data_home/bash-completion}/completions"
icon="$data_home/icons/hicolor/scalable/apps/vellacor-furlox.svg"

# A path as one argument of a desktop entry's Exec line: quoted, with " ` $ \ escaped and
# % doubled, then every backslash doubled once more for the string value.
exec_argument() {
    local quoted
    quoted=$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')
    printf '"%s"' "$quoted"
}
# A path as a string value: backslashes doubled.
string_value() {
    printf '%s' "$1" | sed -e 's/\\/\\\\/g'
}

if [ "${FURLOX_NO_BUILD:-}" = "" ]; then
    missing=()
    command -v cmake >/dev/null || missing+=(cmake)
    command -v ninja >/dev/null || missing+=(ninja-build)
    command -v c++ >/dev/null || missing+=(g++)
    if ! ls /usr/lib/*/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake >/dev/null 2>&1 &&
        ! ls /usr/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake >/dev/null 2>&1; then
        missing+=(qt6-base-dev)
    fi
    [ -f /usr/include/cups/cups.h ] || missing+=(libcups2-dev)
    [ -f /usr/include/cairo/cairo.h ] || missing+=(libcairo2-dev)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "install-for-user: missing build tools. Install them with:" >&2
        echo "    sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi

    echo "Building Furlox in $build"
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFURLOX_GUI=ON -DFURLOX_TESTS=OFF
    cmake --build "$build"
fi

echo "Installing into $furlox"
cmake --install "$build" --prefix "$furlox"
# Made here as well, in case the build left them out; existing folders keep their contents.
mkdir -p "$furlox/Data" "$furlox/Resources"

status=0
for program in Furlox32 Furlox16 furlox; do
    if [ ! -x "$furlox/Exec/$program" ]; then
        echo "install-for-user: $program was not installed into $furlox/Exec" >&2
        status=1
    fi
done
if [ $status -ne 0 ]; then exit $status; fi

# The application menu: the entry starts Furlox32 in its folder, under the Furlox icon; its
# action starts it with the dialog of chart files to import.
mkdir -p "$(dirname "$menu_entry")" "$(dirname "$icon")"
install -m 0644 "$repo/src/gui/resources/vellacor-furlox.svg" "$icon"
entry_temp="$(mktemp "$menu_entry.XXXXXX")"
cat >"$entry_temp" <<ENTRY
[Desktop Entry]
Type=Application
Name=Furlox
GenericName=Horse Racing Handicapping
Comment=Past performances and race charts of thoroughbred horses
Exec=$(exec_argument "$furlox/Exec/Furlox32")
Path=$(string_value "$furlox/Exec/")
Icon=vellacor-furlox
Terminal=false
Categories=Office;Database;
Keywords=horse;racing;handicapping;thoroughbred;past performances;race chart;trainer;jockey;
Actions=import;

[Desktop Action import]
Name=Import chart files…
Exec=$(exec_argument "$furlox/Exec/Furlox32") --import
ENTRY
chmod 0644 "$entry_temp"
mv "$entry_temp" "$menu_entry"
# The command line: a link on the PATH, the man page where man finds it for the programs of
# ~/.local/bin, the completion where bash-completion loads it when furlox is first completed.
mkdir -p "$bin_dir"
if [ -e "$bin_dir/furlox" ] && [ ! -L "$bin_dir/furlox" ]; then
    echo "install-for-user: $bin_dir/furlox is a file of its own, not a link to Furlox;" \
        "it is left as it is" >&2
else
    ln -sfn "$furlox/Exec/furlox" "$bin_dir/furlox"
fi
if [ -f "$furlox/share/man/man1/furlox.1" ]; then
    mkdir -p "$man_dir"
    install -m 0644 "$furlox/share/man/man1/furlox.1" "$man_dir/furlox.1"
fi
mkdir -p "$completions"
install -m 0644 "$furlox/share/bash-completion/completions/furlox" "$completions/furlox"
# Menus and icon themes that keep a cache are told; without the tools they look again anyway.
if command -v update-desktop-database >/dev/null; then
    update-desktop-database -q "$(dirname "$menu_entry")" || true
fi
if command -v gtk-update-icon-cache >/dev/null && [ -f "$data_home/icons/hicolor/index.theme" ]; then
    gtk-update-icon-cache -q "$data_home/icons/hicolor" || true
fi

cat <<DONE

Furlox is installed.
  Programs:        $furlox/Exec/Furlox32, $furlox/Exec/Furlox16, $furlox/Exec/furlox
  Command line:    $bin_dir/furlox, with man furlox and its bash completion
  Data files:      $furlox/Data  (the data service delivers its files here)
  Condition books: $furlox/Resources
  Menu entry:      $menu_entry

Start it with
  "$furlox/Exec/Furlox16"
The launcher puts a "Vellacor FURLOX-32" shortcut on your desktop for the next time.
DONE
case ":${PATH:-}:" in
    *":$bin_dir:"* | *":$bin_dir/:"*) ;;
    *)
        cat <<PATHNOTE

$bin_dir, the folder of your own programs, is not on your PATH, so the command
furlox is not found by its name yet. Add this line to ~/.profile (or ~/.bashrc) and log in
again (Debian's ~/.profile adds the folder by itself at the next login, now that it exists):
  export PATH="\$HOME/.local/bin:\$PATH"
PATHNOTE
        ;;
esac
