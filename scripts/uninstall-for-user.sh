#!/usr/bin/env bash
# Takes away what scripts/install-for-user.sh and the programs put in place for the current
# user: Furlox32, Furlox16 and furlox with its link in ~/.local/bin, its man page and its
# completion, the application menu entry, the icon and the desktop shortcuts. The data files,
# the condition books and History.Lst stay where they are, under ProfileFolder/Vellacor/Furlox
# (ProfileFolder = USERPROFILE when set, otherwise HOME).
set -euo pipefail

profile="${USERPROFILE:-}"
if [ -z "$profile" ]; then profile="${HOME:-}"; fi
if [ -z "$profile" ]; then
    echo "uninstall-for-user: neither USERPROFILE nor HOME is set; cannot tell what to remove." >&2
    exit 1
fi
furlox="$profile/Vellacor/Furlox"
data_home="${XDG_DATA_HOME:-${HOME:-$profile}/.local/share}"
bin_dir="${HOME:-$profile}/.local/bin"
man_dir="${HOME:-$profile}/.local/share/man/man1"
completions="${BASH_COMPLETION_USER_DIR:-$data_home/bash-completion}/completions"

# The desktop the programs wrote their shortcuts to, found as they find it: XDG_DESKTOP_DIR of
# user-dirs.dirs (the last such line; a leading $HOME is the home folder), otherwise ~/Desktop.
# And the profile's own Desktop folder, where Furlox32 also removes the launcher's shortcut.
home="${HOME:-$profile}"
desktop=""
user_dirs="${XDG_CONFIG_HOME:-$home/.config}/user-dirs.dirs"
if [ -f "$user_dirs" ]; then
    line="$(grep -E '^XDG_DESKTOP_DIR=' "$user_dirs" | tail -n 1 || true)"
    desktop="${line#XDG_DESKTOP_DIR=}"
    if [ "${#desktop}" -gt 2 ] && [ "${desktop:0:1}" = '"' ] && [ "${desktop: -1}" = '"' ]; then
        desktop="${desktop:1:${#desktop}-2}"
    fi
    case "$desktop" in
        '$HOME'*) desktop="$home${desktop#'$HOME'}" ;;
    esac
fi
[ -n "$desktop" ] || desktop="$home/Desktop"
desktops=("$profile/Desktop")
[ "$desktop" = "$profile/Desktop" ] || desktops+=("$desktop")

files=("$furlox/Exec/Furlox32" "$furlox/Exec/Furlox16" "$furlox/Exec/furlox"
       "$furlox/share/bash-completion/completions/furlox" "$furlox/share/man/man1/furlox.1"
       "$furlox/share/doc/furlox/json.md" "$completions/furlox" "$man_dir/furlox.1"
       "$data_home/man/man1/furlox.1"
       "$data_home/applications/vellacor-furlox.desktop"
       "$data_home/icons/hicolor/scalable/apps/vellacor-furlox.svg")
# The link on the PATH only when it is Furlox's.
if [ -L "$bin_dir/furlox" ] && [ "$(readlink -- "$bin_dir/furlox")" = "$furlox/Exec/furlox" ]; then
    files+=("$bin_dir/furlox")
fi
for d in "${desktops[@]}"; do
    files+=("$d/Vellacor FURLOX-32.desktop" "$d/Vellacor FURLOX-16.desktop")
done

for f in "${files[@]}"; do
    if [ -e "$f" ] || [ -L "$f" ]; then
        rm -f -- "$f"
        echo "Removed $f"
    fi
done
# The program folder goes only when nothing else was put there.
rmdir -- "$furlox/Exec" 2>/dev/null || true
for d in share/bash-completion/completions share/bash-completion share/man/man1 share/man \
    share/doc/furlox share/doc share; do
    rmdir -- "$furlox/$d" 2>/dev/null || true
done
if command -v update-desktop-database >/dev/null && [ -d "$data_home/applications" ]; then
    update-desktop-database -q "$data_home/applications" || true
fi

cat <<DONE

Furlox is uninstalled. Kept, for a later install:
  Data files:      $furlox/Data
  Condition books: $furlox/Resources (with History.Lst, the recent horses)
DONE
