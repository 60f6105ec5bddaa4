#!/bin/sh
# Starts the virtual board, then the program with port COM3 mapped to it; stops the board when
# the program exits.
set -e
bin=${1:-build/bin}
runtime=${XDG_RUNTIME_DIR:-/tmp}
link="$runtime/orvn16-virtual-board-$$"
log="$runtime/orvn16-virtual-board-$$.log"
"$bin/kxsim" --link "$link" --log "$log" >/dev/null &
board=$!
trap 'kill $board 2>/dev/null; wait $board 2>/dev/null || true' EXIT INT TERM
i=0
while [ ! -e "$link" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
echo "Virtual board on COM3 ($link); what it receives goes to $log"
KXLINK_COM3="$link" "$bin/orvn16"
