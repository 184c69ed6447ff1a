# Sourced by the screenshot scripts: the real utility on a virtual display
# with a window manager, against the simulator with the demo network.

# Installs what is missing, builds, and runs the calling script again on the
# virtual display: gx_screens_outer SCRIPT [build-dir] [address].
gx_screens_outer() {
    local script=$1 build=${2:-build-release} addr=${3:-127.0.0.1}
    . scripts/deps.sh
    gx_install_missing "${GX_BUILD_PACKAGES[@]}" xvfb xauth x11-utils xdotool imagemagick openbox
    [ -f "$build/CMakeCache.txt" ] ||
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGX_BUILD_TESTS=OFF \
            -DGX_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build" --target gx4120 gx4120-sim gx4120-cli
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$script" --inner "$build" "$addr"
}

# The window manager, the simulator on $addr and the utility from $build;
# sets main to the utility's window. All end with the script.
gx_screens_start() {
    pids=()
    trap gx_screens_cleanup EXIT
    openbox >/dev/null 2>&1 &
    pids+=($!)
    # A window mapped before the window manager is ready is never shown.
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done

    local log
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
}

gx_screens_cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
}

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
