#!/usr/bin/env bash
# Takes docs/screenshot-connect.png, docs/screenshot-online.png,
# docs/screenshot-compare.png and docs/screenshot-compare-written.png from the
# real utility: the simulator with the demo network, the utility on a virtual
# display with a window manager, driven with xdotool like a user would.
#
#   scripts/screenshots.sh [build-dir] [address]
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
# The address box takes no control keys: select its text with Home, Shift+End.
xdotool key --clearmodifiers Home shift+End
xdotool type --delay 40 "$addr"
sleep 0.5
import -window root -crop "$(frame_geometry)" +repage docs/screenshot-connect.png
xdotool key --clearmodifiers alt+c

xdotool search --sync --name '^GX-4120 Utility \(Online Mode \(Ethernet\)\)$' >/dev/null
# Let the poller colour the drop lines.
sleep 4
# The upload leaves the last five rows at the top: one step up on the scroll
# bar's arrow shows the master too.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" $((WIDTH - 27)) 82 click 1
sleep 1
import -window root -crop "$(frame_geometry)" +repage docs/screenshot-online.png

# A file as commissioned, changed in three places since: the stations, COM1's
# baud rate and device 1's Polling input.
work=$(mktemp -d)
file=$work/line1.ini
"$build/gx4120-cli" backup --gateway "$addr" -o "$file" 2>/dev/null
sed -i -e 's/^StationPerCOMPort=4/StationPerCOMPort=8/' \
    -e '/^\[COM1\]/,/^\[/ s/^BaudRate=9600/BaudRate=19200/' \
    -e '/^\[Device01\]/,/^\[/ s/^IOConnType00=200,2,1,1,0,8,/IOConnType00=200,2,1,1,0,16,/' "$file"

# Online > Compare with File, the file's path, Enter.
xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers alt+o
sleep 0.5
xdotool key f
sleep 1.5
xdotool type --delay 20 "$file"
xdotool key Return
compare=$(xdotool search --sync --onlyvisible --name '^Compare$' | head -1)
sleep 2
import -window root -crop "$(frame_geometry "$compare")" +repage docs/screenshot-compare.png

# Write to Gateway, Yes; every field shown once it has been read back.
xdotool windowactivate --sync "$compare"
xdotool key --clearmodifiers alt+w
sleep 1
xdotool key --clearmodifiers alt+y
sleep 9
xdotool windowactivate --sync "$compare"
xdotool key --clearmodifiers alt+i
sleep 1
import -window root -crop "$(frame_geometry "$compare")" +repage docs/screenshot-compare-written.png
rm -rf "$work"
echo "Wrote docs/screenshot-connect.png, docs/screenshot-online.png," \
    "docs/screenshot-compare.png and docs/screenshot-compare-written.png"
