#!/usr/bin/env bash
# Registers stand-ins for Vek with scripts/register-desktop-file in a private home
# and opens an OAuth2 reply with xdg-open, as the browser does, in each of its
# modes: generic (no desktop named, and LXDE) and gio (GNOME, XFCE). The stand-in
# must get the reply as its one argument.
# Usage: desktop-file-hands-replies-back.sh <source folder> plain|space|quotes|quoted-home
set -euo pipefail

source_dir=$1
which_case=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
reply='vekmavenlink://oauth?code=c0de&state=a%2Fb+c'
modes=("" LXDE GNOME XFCE)
failures=0

# The stand-ins report on this pipe; held open both ways, so neither side blocks.
pipe="$work/reports"
mkfifo "$pipe"
exec 3<>"$pipe"

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A stand-in at the path that reports its name and arguments.
stand_in() {
    mkdir -p "${1%/*}"
    printf '#!/bin/sh\nprintf "%%s|%%s|%%s\\n" %q "$#" "$1" >%q\n' "$1" "$pipe" >"$1"
    chmod +x "$1"
}

# Runs the command with only the private home's environment, in the mode.
in_home() {
    local home=$1 mode=$2
    shift 2
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" \
        XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
        XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
        DISPLAY=:7731 BROWSER=false ${mode:+XDG_CURRENT_DESKTOP=$mode} "$@"
}

register() {
    local home=$1 program=$2
    mkdir -p "$home/runtime"
    chmod 700 "$home/runtime"
    in_home "$home" "" "$source_dir/scripts/register-desktop-file" "$program" 2>"$work/said"
}

# Opens the reply in each mode at once and expects the program to get it each time.
expect_handed_to() {
    local home=$1 program=$2 mode report
    shift 2
    local openers=()
    for mode in "$@"; do
        in_home "$home" "$mode" xdg-open "$reply" >"$work/xdg-open-$mode.log" 2>&1 &
        openers+=($!)
    done
    for mode in "$@"; do
        wait "${openers[0]}" ||
            fail "xdg-open (mode '${mode:-none}') failed for $program: $(tail -n 1 "$work/xdg-open-$mode.log")"
        openers=("${openers[@]:1}")
    done
    for mode in "$@"; do
        if ! read -r -t 10 -u 3 report; then
            fail "xdg-open started $program fewer times than in $# modes"
            return
        fi
        [ "$report" = "$program|1|$reply" ] ||
            fail "expected $program with the reply, got $report"
    done
}

# Checks the stand-in at the path in a home of its own in every mode.
every_mode_reaches() {
    local home=$1 program=$2
    stand_in "$program"
    register "$home" "$program" || fail "registering $program: $(cat "$work/said")"
    [ -s "$work/said" ] && fail "registering $program said: $(cat "$work/said")"
    expect_handed_to "$home" "$program" "${modes[@]}"
}

case $which_case in
plain)
    every_mode_reaches "$work/home" "$work/builds/plain/vek"
    ;;
space)
    # Program paths that need quotes; the home itself needs none.
    every_mode_reaches "$work/home" "$work/builds/with space/vek"
    # Moved to another such folder: the reply reaches the new one.
    moved="$work/builds/moved here/vek"
    stand_in "$moved"
    register "$work/home" "$moved" || fail "registering $moved again"
    expect_handed_to "$work/home" "$moved" ""
    ;;
quotes)
    every_mode_reaches "$work/home" "$work/builds/quote\"s 'and' \$dollar (1) 50%/vek"
    ;;
quoted-home)
    # The script says that the generic mode cannot hand replies over, and gio still
    # reads the quoted path it wrote.
    home="$work/home with space"
    program="$work/builds/with space/vek"
    stand_in "$program"
    register "$home" "$program" || fail "registering $program in $home"
    grep -q "generic mode" "$work/said" || fail "registering in '$home' gave no warning"
    if command -v gio >/dev/null; then
        expect_handed_to "$home" "$program" GNOME
    else
        echo "SKIP: gio is not installed (scripts/install-dependencies installs it)" >&2
    fi
    ;;
*)
    echo "No such case: $which_case" >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ] || exit 1
echo "Every mode handed the reply over."
