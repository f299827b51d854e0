#!/usr/bin/env bash
# Installs the built programs for a user of a temporary profile, checks the menu entry, the
# icon and the command line (on the PATH, its man page found by man, its completion where
# bash-completion loads it), then uninstalls and checks that only the user's own files are left.
#   install_scripts_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1"
build="$2"

work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT
# A home folder whose path needs quoting in an Exec line.
home="$work/home of \"jo\" \$5"
mkdir -p "$home/Desktop"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

furlox="$home/Vellacor/Furlox"
mkdir -p "$furlox/Data" "$furlox/Resources"
printf 'chart data\n' >"$furlox/Data/CHART.MAP"
printf '%%PDF-1.4 book\n' >"$furlox/Resources/Keeneland Spring.pdf"
printf 'SEA LARK\r\nDR. LEWIE\r\n' >"$furlox/Resources/History.Lst"
kept_before="$(cd "$furlox" && find Data Resources -type f -exec md5sum {} + | sort)"

run() {
    env -u USERPROFILE -u XDG_DATA_HOME -u BASH_COMPLETION_USER_DIR -u MANPATH HOME="$home" \
        FURLOX_BUILD_DIR="$build" FURLOX_NO_BUILD=1 "$@"
}
system_path=/usr/local/bin:/usr/bin:/bin

run PATH="$system_path" bash "$src/scripts/install-for-user.sh" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "install-for-user.sh failed"; }
entry="$home/.local/share/applications/vellacor-furlox.desktop"
icon="$home/.local/share/icons/hicolor/scalable/apps/vellacor-furlox.svg"
for program in Furlox32 Furlox16; do
    [ -x "$furlox/Exec/$program" ] || fail "$program not installed"
done
[ -f "$entry" ] || fail "no menu entry"
cmp -s "$icon" "$src/src/gui/resources/vellacor-furlox.svg" || fail "icon not installed"

if command -v desktop-file-validate >/dev/null; then
    out="$(desktop-file-validate "$entry" 2>&1)" || fail "menu entry invalid: $out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
else
    echo "SKIP: desktop-file-validate (desktop-file-utils) is not installed" >&2
fi
# The Exec lines name the installed program through all the quoting: the entry's, then its
# import action's.
exec_lines="$(sed -n 's/^Exec=//p' "$entry")"
expected="\"$(printf '%s' "$furlox/Exec/Furlox32" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')\""
[ "$exec_lines" = "$expected"$'\n'"$expected --import" ] ||
    fail "Exec lines $exec_lines, expected $expected and $expected --import"
grep -qxF "Actions=import;" "$entry" || fail "no import action"
# The same icon and comment as the desktop shortcuts that the programs write.
comment="$(sed -n 's/^inline constexpr char kFurloxComment\[\] =//p; /kFurloxComment\[\] =$/{n;p}' \
    "$src/src/shell/shortcut.h" | sed -n 's/^ *"\(.*\)";$/\1/p')"
[ -n "$comment" ] || fail "no comment found in shortcut.h"
grep -qxF "Comment=$comment" "$entry" || fail "comment differs from the shortcut's: $comment"
grep -qxF "Icon=vellacor-furlox" "$entry" || fail "icon name differs from the shortcut's"
for key in Name GenericName Categories Keywords; do
    grep -q "^$key=." "$entry" || fail "no $key"
done

# The command line: linked into ~/.local/bin, which is not on this PATH, and the line to add said.
bin="$home/.local/bin"
[ "$(readlink "$bin/furlox")" = "$furlox/Exec/furlox" ] || fail "furlox not linked into $bin"
version="$(run PATH="$bin:$system_path" furlox --version 2>&1)" || fail "furlox on the PATH: $version"
grep -qxF '  export PATH="$HOME/.local/bin:$PATH"' "$work/install.log" ||
    fail "no PATH line said: $(cat "$work/install.log")"
# Installed again with the folder on the PATH: nothing to say of it.
run PATH="$bin:$system_path" bash "$src/scripts/install-for-user.sh" >"$work/again.log" 2>&1 ||
    { cat "$work/again.log" >&2; fail "the second install failed"; }
! grep -q "not on your PATH" "$work/again.log" || fail "PATH note with the folder on the PATH"
# The man page where man finds it for the programs of the PATH, within 80 columns, naming the
# description of the JSON documents where it is installed.
page="$home/.local/share/man/man1/furlox.1"
[ -f "$page" ] || fail "no man page in $(dirname "$page")"
if command -v man >/dev/null; then
    found="$(run PATH="$bin:$system_path" man -w furlox 2>&1)" || true
    [ "$found" = "$page" ] || fail "man -w furlox gives $found, want $page"
    run PATH="$bin:$system_path" MANWIDTH=80 man furlox 2>/dev/null | col -b >"$work/page.txt"
    [ -s "$work/page.txt" ] || fail "man furlox shows nothing"
    wide="$(awk 'length($0) > 80' "$work/page.txt")"
    [ -z "$wide" ] || fail "man page lines over 80 columns: $wide"
    ! grep -q "docs/" "$work/page.txt" || fail "the man page points into the sources"
    grep -qF "~/Vellacor/Furlox/share/doc/furlox/json.md" "$work/page.txt" ||
        fail "the man page does not name the installed json.md"
else
    echo "SKIP: man (man-db) is not installed" >&2
fi
cmp -s "$furlox/share/doc/furlox/json.md" "$src/docs/json.md" || fail "json.md not installed"
# The completion where bash-completion looks for a user's own.
cmp -s "$home/.local/share/bash-completion/completions/furlox" \
    "$src/src/cli/furlox-completion.bash" || fail "completion not installed"

# The programs' desktop shortcuts, then the uninstall. The user's desktop folder is named in
# the user's language by user-dirs.dirs; the profile's own Desktop may hold an old shortcut.
named="$home/Bureau de jo"
mkdir -p "$home/.config" "$named"
printf '# xdg-user-dirs\nXDG_DESKTOP_DIR="$HOME/Desktop"\nXDG_DESKTOP_DIR="$HOME/Bureau de jo"\n' \
    >"$home/.config/user-dirs.dirs"
for d in "$home/Desktop" "$named"; do
    touch "$d/Vellacor FURLOX-32.desktop" "$d/Vellacor FURLOX-16.desktop"
    printf 'not ours\n' >"$d/notes.txt"
done
run bash "$src/scripts/uninstall-for-user.sh" >"$work/uninstall.log" 2>&1 ||
    { cat "$work/uninstall.log" >&2; fail "uninstall-for-user.sh failed"; }
for f in "$furlox/Exec" "$entry" "$icon" "$bin/furlox" "$page" "$furlox/share" \
    "$home/.local/share/bash-completion/completions/furlox"; do
    [ ! -e "$f" ] || fail "still there: $f"
done
for d in "$home/Desktop" "$named"; do
    for f in "$d/Vellacor FURLOX-32.desktop" "$d/Vellacor FURLOX-16.desktop"; do
        [ ! -e "$f" ] || fail "still there: $f"
    done
    [ -f "$d/notes.txt" ] || fail "removed a file of the user's desktop $d"
done

# Without user-dirs.dirs the desktop is ~/Desktop, even where xdg-user-dir would answer with
# the home folder itself; a file of that name in the home folder is not the shortcut.
rm -f "$home/.config/user-dirs.dirs"
touch "$home/Desktop/Vellacor FURLOX-32.desktop" "$home/Vellacor FURLOX-32.desktop"
run env USERPROFILE="$work/elsewhere" bash "$src/scripts/uninstall-for-user.sh" \
    >"$work/uninstall2.log" 2>&1 ||
    { cat "$work/uninstall2.log" >&2; fail "uninstall-for-user.sh without user-dirs failed"; }
[ ! -e "$home/Desktop/Vellacor FURLOX-32.desktop" ] || fail "~/Desktop shortcut still there"
[ -e "$home/Vellacor FURLOX-32.desktop" ] || fail "removed a file of the home folder"
kept_after="$(cd "$furlox" && find Data Resources -type f -exec md5sum {} + | sort)"
[ "$kept_before" = "$kept_after" ] || fail "data, condition books or History.Lst changed"

# A furlox of the user's own in ~/.local/bin is neither replaced nor removed.
printf '#!/bin/sh\necho mine\n' >"$bin/furlox"
run PATH="$bin:$system_path" bash "$src/scripts/install-for-user.sh" >"$work/own.log" 2>&1 ||
    { cat "$work/own.log" >&2; fail "the install beside a furlox of the user's failed"; }
grep -q "is a file of its own" "$work/own.log" || fail "no word of the user's furlox"
run PATH="$bin:$system_path" bash "$src/scripts/uninstall-for-user.sh" >>"$work/own.log" 2>&1 ||
    fail "the uninstall beside a furlox of the user's failed"
[ ! -L "$bin/furlox" ] && grep -q mine "$bin/furlox" || fail "the user's furlox was changed"

if [ $failures -ne 0 ]; then
    cat "$work/install.log" "$work/uninstall.log" >&2
    exit 1
fi
echo "install and uninstall: all checks passed"
