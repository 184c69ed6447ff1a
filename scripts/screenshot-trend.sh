#!/usr/bin/env bash
# Takes docs/screenshot-trend.png from the real utility: the demo network
# online, the I/O monitor's Add from Map, Auto, two moving input signals
# ticked onto the trend and a minute of their reads, the cursor over it.
# Driven with xdotool like a user would; the clicks are where the window
# manager puts the windows on the 1600x1000 display.
#
#   scripts/screenshot-trend.sh [build-dir] [address]
#   defaults: build-release, 127.0.0.1 (nothing else may listen there on 502)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --inner ]; then
    . scripts/deps.sh
    gx_install_missing "${GX_BUILD_PACKAGES[@]}" xvfb xauth x11-utils xdotool imagemagick openbox
    build=${1:-build-release}
    addr=${2:-127.0.0.1}
    [ -f "$build/CMakeCache.txt" ] ||
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGX_BUILD_TESTS=OFF \
            -DGX_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" --target gx4120 gx4120-sim gx4120-cli
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --inner "$build" "$addr"
fi

build=$2
addr=$3
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

openbox >/dev/null 2>&1 &
pids+=($!)
# A window mapped before the window manager is ready is never shown.
for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done

log=$(mktemp)
"$build/sim/gx4120-sim" --address "$addr" --scenario sim/scenarios/demo.ini >"$log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
    grep -q listening "$log" && break
    sleep 0.1
done
grep -q listening "$log" || { cat "$log" >&2; exit 1; }
rm -f "$log"

"$build/gx4120" >/dev/null 2>&1 &
pids+=($!)
main=$(xdotool search --sync --onlyvisible --name '^GX-4120 Utility \(Communication Mode\)$' | head -1)
xdotool windowactivate --sync "$main"
sleep 1

# A window (the main window by default) with the window manager's frame, as
# ImageMagick geometry.
frame_geometry() {
    local root w parent
    root=$(xwininfo -root | awk '/Window id/ {print $4}')
    w=$(printf '0x%x' "${1:-$main}")
    while parent=$(xwininfo -id "$w" -tree | awk '/Parent window id/ {print $4}') &&
        [ "$parent" != "$root" ]; do
        w=$parent
    done
    xwininfo -id "$w" | awk '
        /Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
        /Width/ {w = $2} /Height/ {h = $2}
        END {printf "%dx%d+%d+%d", w, h, x, y}'
}

# Online > Connect, then the simulator's address and Connect, all by keyboard.
xdotool key --clearmodifiers alt+o
sleep 0.5
xdotool key c
dialog=$(xdotool search --sync --onlyvisible --name '^Connect\.\.\.$' | head -1)
xdotool windowactivate --sync "$dialog"
sleep 0.5
xdotool key --clearmodifiers Home shift+End
xdotool type --delay 40 "$addr"
xdotool key --clearmodifiers alt+c
xdotool search --sync --name '^GX-4120 Utility \(Online Mode \(Ethernet\)\)$' >/dev/null
sleep 3
# Scroll the diagram to its top and select the master: Setting > Set/Get
# Memory Data... is the master's.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" $((WIDTH - 27)) 82 click 1
sleep 1
xdotool mousemove 207 296 click 1
sleep 0.5
xdotool key --clearmodifiers alt+s
sleep 0.5
xdotool key d
monitor=$(xdotool search --sync --onlyvisible --name '^Set / Get IO Memory Data$' | head -1)
sleep 2
xdotool mousemove 1235 498 click 1 # Add from Map
sleep 1
xdotool mousemove 1094 294 click 1 # Auto
sleep 1
xdotool mousemove 1192 190 click 1 # DEVICE 1 Polling in[0] onto the trend
sleep 0.3
xdotool mousemove 1192 390 click 1 # DEVICE 3 COS in[0]
sleep 60
xdotool mousemove 1330 680 # the cursor over the trend
sleep 1.5
import -window root -crop "$(frame_geometry "$monitor")" +repage docs/screenshot-trend.png
echo "Wrote docs/screenshot-trend.png"
