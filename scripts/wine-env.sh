# Sourced by scripts/test and scripts/demo: one Wine prefix per build tree and,
# without a display, one Xvfb for the whole run.
#   PATCHER_ROOT   the source tree (required)
#   PATCHER_HEADLESS=1  force Xvfb even when DISPLAY is set
: "${PATCHER_ROOT:?}"
export WINEDEBUG=-all
export WINEARCH=win32
export WINEPREFIX="${WINEPREFIX:-$PATCHER_ROOT/build/wine}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

patcher_start_xvfb() {
  if [ -n "${DISPLAY:-}" ] && [ "${PATCHER_HEADLESS:-0}" != 1 ]; then return 0; fi
  # Xvfb picks a free display itself and says which (-displayfd): probing
  # numbers by their lock files could take one that another run's Xvfb is
  # about to claim, and then talk to that run's server until it stops.
  local fifo n=""
  fifo=$(mktemp -u /tmp/patcher-xvfb.XXXXXX)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  PATCHER_XVFB_PID=$!
  read -r -t 20 n <"$fifo" || true
  rm -f "$fifo"
  if [ -n "$n" ] && kill -0 "$PATCHER_XVFB_PID" 2>/dev/null; then
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 100); do
      xdpyinfo >/dev/null 2>&1 && return 0
      sleep 0.05
    done
  fi
  echo "wine-env: could not start Xvfb" >&2
  return 1
}

patcher_stop_xvfb() {
  if [ -n "${PATCHER_XVFB_PID:-}" ]; then kill "$PATCHER_XVFB_PID" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
}

# A fresh prefix takes several seconds: make it once per build tree. It is
# marked ready only when every step went through, so that a failed wineboot
# fails here, and the next run makes the prefix again instead of using half
# of one.
patcher_wine_prefix() {
  if [ ! -f "$WINEPREFIX/.patcher-ready" ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    # Without a window manager Wine stalls about 2 s on every closed window
    # unless its X11 driver runs unmanaged; a crash must end the program, not
    # wait in a dialog.
    if ! { wineboot -i >/dev/null 2>&1 && wineserver -w &&
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 &&
      wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 &&
      wineserver -w && [ -d "$WINEPREFIX/dosdevices" ]; }; then
      wineserver -k 2>/dev/null || true
      echo "wine-env: could not make the Wine prefix $WINEPREFIX" >&2
      return 1
    fi
    touch "$WINEPREFIX/.patcher-ready"
  fi
  # Short test paths without blanks: P: is the build tree.
  ln -sfn "$PATCHER_ROOT/build" "$WINEPREFIX/dosdevices/p:"
}
