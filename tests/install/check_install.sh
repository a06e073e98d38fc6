#!/usr/bin/env bash
# Installs the build into a DESTDIR and checks the tree a user or a package gets: the programs,
# their data files, the manual and manual pages, the bash completion, and for the window
# program its desktop entry, metainfo, icons and polkit policy, each validated by the tool
# that owns its format. The installed quarnel-cli must find its data files from the staged
# tree, and again after the tree was moved.
#   check_install.sh BUILD_DIR SOURCE_DIR PREFIX GUI(0|1) WINDOW_PROGRAM(0|1)
set -uo pipefail
build=$1 source=$2 prefix=$3 gui=$4 window_program=$5
app_id=io.github.quarnel.Quarnel
stage=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! DESTDIR="$stage/root" cmake --install "$build" >"$stage/install.log" 2>&1; then
    cat "$stage/install.log" >&2
    echo "FAIL: cmake --install" >&2
    exit 1
fi
tree="$stage/root$prefix"

# --- The tree.
expected=(bin/quarnel-cli share/quarnel/language.ini share/quarnel/Quarnel.conf
          share/doc/quarnel/manual.html share/man/man1/quarnel-cli.1.gz
          share/bash-completion/completions/quarnel-cli)
if [ "$gui" = 1 ]; then
    [ "$window_program" = 1 ] && expected+=(bin/quarnel)
    expected+=(share/man/man1/quarnel.1.gz "share/applications/$app_id.desktop"
               "share/metainfo/$app_id.metainfo.xml" "share/polkit-1/actions/$app_id.policy"
               "share/icons/hicolor/scalable/apps/$app_id.svg")
    for size in 16 22 24 32 48 64 128 256; do
        expected+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png")
    done
fi
for file in "${expected[@]}"; do
    [ -f "$tree/$file" ] || fail "$file is not installed"
done
for program in quarnel-cli quarnel; do
    if [ -f "$tree/bin/$program" ] && [ ! -x "$tree/bin/$program" ]; then
        fail "bin/$program is not executable"
    fi
done
cmp -s "$source/Quarnel.conf" "$tree/share/quarnel/Quarnel.conf" || fail "Quarnel.conf differs"
cmp -s "$source/language.ini" "$tree/share/quarnel/language.ini" || fail "language.ini differs"

# --- The manual: plain, nothing fetched from elsewhere, every picture it shows installed.
manual="$tree/share/doc/quarnel/manual.html"
if grep -Eiq '<(img|script|link|iframe|object|embed)[^>]*(src|href)="(https?:)?//' "$manual" ||
    grep -Eiq '@import|url\(' "$manual"; then
    fail "the manual loads something from elsewhere"
fi
for picture in $(grep -Eo '<img [^>]*src="[^"]*"' "$manual" | sed 's/.*src="\([^"]*\)"/\1/'); do
    [ -f "$tree/share/doc/quarnel/$picture" ] || fail "the manual shows $picture, not installed"
done

# --- Manual pages: render without warnings; quarnel-cli's names every command and option its
# help gives.
for page in "$tree"/share/man/man1/*.1.gz; do
    LC_ALL=C MANWIDTH=100 man --warnings -l "$page" >"$stage/page.txt" 2>"$stage/page.err"
    [ -s "$stage/page.err" ] && fail "$(basename "$page"): $(cat "$stage/page.err")"
    [ -s "$stage/page.txt" ] || fail "$(basename "$page") renders empty"
done
LC_ALL=C MANWIDTH=200 man -l "$tree/share/man/man1/quarnel-cli.1.gz" >"$stage/cli.txt" 2>/dev/null
cli="$tree/bin/quarnel-cli"
help_words=$( (
    "$cli" --help
    for command in disks volumes scan load partitions; do "$cli" "$command" --help; done
) | grep -Eo -- '--[a-z][a-z-]*' | sort -u)
[ -n "$help_words" ] || fail "quarnel-cli --help names no option"
for word in $help_words disks volumes scan load partitions; do
    grep -q -- "$word" "$stage/cli.txt" || fail "the quarnel-cli page does not mention $word"
done
for section in "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" "$stage/cli.txt" || fail "the quarnel-cli page has no $section"
done

# --- The installed quarnel-cli finds its data files: a deep scan from another folder finds a
# type only the staged Quarnel.conf knows, in place and after the tree was moved.
mkdir -p "$stage/elsewhere"
cat >"$tree/share/quarnel/Quarnel.conf" <<'CONF'
qtest 4K 51524e4c54455354 footer=51524e4c454e44
CONF
# 64 KiB of zeros holding "QRNLTEST ... QRNLEND" at 8 KiB.
head -c 65536 /dev/zero >"$stage/probe.img"
printf 'QRNLTESTsome text of the probeQRNLEND' |
    dd of="$stage/probe.img" bs=1 seek=8192 conv=notrunc status=none
for where in "$tree" "$stage/moved"; do
    if [ "$where" = "$stage/moved" ]; then
        mv "$tree" "$stage/moved"
    fi
    out=$(cd "$stage/elsewhere" && "$where/bin/quarnel-cli" scan "$stage/probe.img" --deep \
        --whole-disk 2>&1)
    grep -q '^qtest: 1' <<<"$out" || fail "quarnel-cli in $where did not use its Quarnel.conf: $out"
done
tree="$stage/moved"

# --- Bash completion: commands, options, and volume paths from 'quarnel-cli volumes'.
gzip -dc "$source/tests/fixtures/fat/disk.img.gz" >"$stage/disk.img"
complete_line() {
    PATH="$tree/bin:$PATH" bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1/share/bash-completion/completions/quarnel-cli"
        COMP_LINE=$2
        COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<<"$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _quarnel_cli quarnel-cli
        printf "%s\n" "${COMPREPLY[@]}"' _ "$tree" "$1"
}
if [ -f /usr/share/bash-completion/bash_completion ]; then
    grep -qx scan <<<"$(complete_line 'quarnel-cli sc')" || fail "completion: no command"
    grep -qx -- --whole-disk <<<"$(complete_line 'quarnel-cli scan --w')" ||
        fail "completion: no option"
    volumes=$(complete_line "quarnel-cli scan --image $stage/disk.img ")
    grep -qx "$stage/disk.img@1" <<<"$volumes" || fail "completion: no volume path: $volumes"
else
    fail "bash-completion is not installed (tools/install_deps.sh installs it)"
fi

# --- The window program's desktop files, each validated by its own tool.
if [ "$gui" = 1 ]; then
    desktop="$tree/share/applications/$app_id.desktop"
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    out=$(appstreamcli validate --no-net "$tree/share/metainfo/$app_id.metainfo.xml" 2>&1) ||
        fail "appstreamcli validate: $out"
    policy="$tree/share/polkit-1/actions/$app_id.policy"
    if [ -f /usr/share/polkit-1/policyconfig-1.dtd ]; then
        out=$(xmllint --noout --dtdvalid /usr/share/polkit-1/policyconfig-1.dtd "$policy" 2>&1) ||
            fail "policy: $out"
    else
        fail "polkit's DTD is missing (tools/install_deps.sh installs polkitd)"
    fi
    exec_path=$(xmllint --xpath \
        'string(//annotate[@key="org.freedesktop.policykit.exec.path"])' "$policy")
    [ "$exec_path" = "$prefix/bin/quarnel" ] || fail "policy runs '$exec_path'"
    [ "$(xmllint --xpath 'string(//annotate[@key="org.freedesktop.policykit.exec.allow_gui"])' \
        "$policy")" = true ] || fail "policy: allow_gui is not set"
    [ "$(xmllint --xpath 'string(//defaults/allow_active)' "$policy")" = auth_admin_keep ] ||
        fail "policy: allow_active is not auth_admin_keep"
    grep -qx "Exec=pkexec $prefix/bin/quarnel" "$desktop" ||
        fail "the administrator action does not start $prefix/bin/quarnel through pkexec"
    for size in 16 22 24 32 48 64 128 256; do
        png="$tree/share/icons/hicolor/${size}x${size}/apps/$app_id.png"
        # Width and height: the first two big-endian words of the IHDR chunk.
        read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
            awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
        [ "$w $h" = "$size $size" ] || fail "icon ${size}x${size} is $w x $h"
    done
    xmllint --noout "$tree/share/icons/hicolor/scalable/apps/$app_id.svg" || fail "icon svg"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed tree checked: $(cd "$tree" && find . -type f | wc -l) files"
