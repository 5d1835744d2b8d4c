#!/usr/bin/env bash
# Starts the real executable in a private Xvfb server, finds its window by
# title, checks its size and saves a screenshot into the build folder.
# Usage: x11_window.sh <halvecroft executable> <screenshot tool> <build folder>
set -euo pipefail
exe=$1 shot_tool=$2 build_dir=$3

work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
    local status=$?
    for pid in $app_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

display=""
for n in $(seq 91 160); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "no free X display number"; exit 1; }

Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
# mktemp -d made $work private to us, as a runtime folder must be.
export DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}

# A private copy, so the settings file it writes beside itself stays in $work.
cp "$exe" "$work/halvecroft"
"$work/halvecroft" >"$work/app.log" 2>&1 </dev/null &
app_pid=$!

wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Halvecroft$' | head -n 1) || {
    echo "window 'Halvecroft' did not appear"; cat "$work/app.log"; exit 1; }
geometry=$(xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: //p')
echo "window $wid geometry $geometry"
[ "$geometry" = "840x600" ] || { echo "expected 840x600"; exit 1; }

sleep 0.5 # let the first paint finish before the picture is taken
"$shot_tool" "$wid" "$build_dir/halvecroft-window.png"
echo "screenshot: $build_dir/halvecroft-window.png"

# A mistyped signal or slot shows only as a warning at start-up.
if grep -E 'QObject::(dis)?connect' "$work/app.log"; then
    echo "connection warnings at start-up"; exit 1
fi
