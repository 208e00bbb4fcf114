#!/bin/sh
# with-xvfb.sh COMMAND [ARGS...]: runs the command on an X server of its own (Xvfb, a 24-bit
# 1920 x 1080 screen) and returns its exit status. Xvfb picks a free display itself and reports
# its number on a pipe (-displayfd), so that commands started side by side never race for one
# display number, as xvfb-run -a does.
set -u
work=$(mktemp -d) || exit 1
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/log" &
server=$!
read -r display <"$work/display"
if [ -z "${display:-}" ]; then
  echo "with-xvfb.sh: Xvfb did not start:" >&2
  cat "$work/log" >&2
  exit 1
fi
DISPLAY=":$display" "$@"
