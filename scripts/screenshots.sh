#!/usr/bin/env bash
# Takes docs/screenshot-connect.png, docs/screenshot-online.png,
# docs/screenshot-compare.png and docs/screenshot-compare-written.png from the
# real utility: the simulator with the demo network, the utility on a virtual
# display with a window manager, driven with xdotool like a user would.
#
#   scripts/screenshots.sh [build-dir] [address]
#   defaults: build-release, 127.0.0.1 (nothing else may listen there on 502)
set -euo pipefail
[ -z "${GX_TRACE:-}" ] || set -x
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
