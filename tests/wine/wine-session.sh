# Sourced by the scripts that run Windows programs: a throw-away Wine prefix inside
# a Wine virtual desktop, on a private Xvfb display. start_wine_session sets
# DISPLAY, WINEPREFIX and WINE_SESSION_DIR and arranges for everything to be
# stopped and removed when the calling shell exits.

wine_session_xvfb_pid=

stop_wine_session() {
    [ -z "${WINEPREFIX:-}" ] || wineserver -k 2>/dev/null || true
    [ -z "$wine_session_xvfb_pid" ] || kill "$wine_session_xvfb_pid" 2>/dev/null || true
    [ -z "${WINE_SESSION_DIR:-}" ] || rm -rf "$WINE_SESSION_DIR"
}

start_wine_session() {
    for tool in wine wineserver winepath Xvfb; do
        command -v "$tool" >/dev/null || { echo "$tool is not installed: run scripts/install-deps test" >&2; exit 1; }
    done
    WINE_SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vordelan-wine.XXXXXX")
    trap stop_wine_session EXIT
    trap 'exit 130' INT TERM

    # Xvfb picks a free display number itself and writes it to descriptor 3.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
        3>"$WINE_SESSION_DIR/display" 2>"$WINE_SESSION_DIR/xvfb.log" &
    wine_session_xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$WINE_SESSION_DIR/display" ] && break
        sleep 0.05
    done
    if [ ! -s "$WINE_SESSION_DIR/display" ]; then
        echo "Xvfb did not start:" >&2
        cat "$WINE_SESSION_DIR/xvfb.log" >&2
        return 1
    fi

    export DISPLAY=":$(cat "$WINE_SESSION_DIR/display")"
    export WINEPREFIX="$WINE_SESSION_DIR/prefix"
    export WINEDEBUG=-all
    # No Mono or Gecko: nothing here needs them, and their installers would prompt.
    export WINEDLLOVERRIDES="mscoree,mshtml="

    wineboot -i >/dev/null 2>&1
    # Inside a virtual desktop Wine is its own window manager, so end states do not
    # race with an X window manager's.
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
    wineserver -w
}
