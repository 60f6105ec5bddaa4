#!/bin/sh
# Starts the virtual board with its view of the sixteen servos, then the program with port COM3
# mapped to it; stops the board (and so closes its view) when the program exits.
set -e
bin=${1:-build/bin}
runtime=${XDG_RUNTIME_DIR:-/tmp}
link="$runtime/orvn16-virtual-board-$$"
log="$runtime/orvn16-virtual-board-$$.log"
# The view opens beside the program's main window, which is this size and centred.
"$bin/kxsim" --link "$link" --log "$log" --view --view-beside 784x563 >/dev/null &
board=$!
trap 'kill $board 2>/dev/null; wait $board 2>/dev/null || true' EXIT INT TERM
i=0
while [ ! -e "$link" ] && [ $i -lt 50 ]; do
    if ! kill -0 $board 2>/dev/null; then
        # No view (no display or plug-in): the board alone still serves the program.
        echo "The virtual board's view could not open; starting the board without it."
        "$bin/kxsim" --link "$link" --log "$log" >/dev/null &
        board=$!
    fi
    sleep 0.1
    i=$((i + 1))
done
echo "Virtual board on COM3 ($link); what it receives goes to $log"
KXLINK_COM3="$link" "$bin/orvn16"
