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
  local n
  for n in $(seq 91 140); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    PATCHER_XVFB_PID=$!
    export DISPLAY=":$n"
    local i
    for i in $(seq 1 100); do
      xdpyinfo >/dev/null 2>&1 && return 0
      kill -0 "$PATCHER_XVFB_PID" 2>/dev/null || break
      sleep 0.05
    done
  done
  echo "wine-env: could not start Xvfb" >&2
  return 1
}

patcher_stop_xvfb() {
  if [ -n "${PATCHER_XVFB_PID:-}" ]; then kill "$PATCHER_XVFB_PID" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
}

# A fresh prefix takes several seconds: make it once per build tree.
patcher_wine_prefix() {
  if [ ! -f "$WINEPREFIX/.patcher-ready" ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    # Without a window manager Wine stalls about 2 s on every closed window
    # unless its X11 driver runs unmanaged; a crash must end the program, not
    # wait in a dialog.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.patcher-ready"
  fi
  # Short test paths without blanks: P: is the build tree.
  ln -sfn "$PATCHER_ROOT/build" "$WINEPREFIX/dosdevices/p:"
}
