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

. scripts/screen-session.sh
[ "${1:-}" = --inner ] || gx_screens_outer "$0" "$@"

build=$2
addr=$3
gx_screens_start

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
