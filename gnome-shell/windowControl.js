// vordelan's window control inside GNOME Shell: one small D-Bus interface on
// the session bus, for the command alone. mutter lets no client see or change
// another client's windows; this gives vordelan a lookup by class, a state read
// by handle, and one call that brings a window to a target state, and nothing
// else (no code is ever evaluated). Only normal top-level native windows are
// reached: vordelan reaches an X window through Xwayland itself, and can
// withdraw it there for real.
//
// This file is the body that both entry points share: Shell 43 and 44 load it
// as a legacy import, Shell 45 and later as an ES module (the build adds the
// export). It names no module itself; the entry passes in what it needs.

/* exported createWindowControl */

const BUS_NAME = 'org.example.Vordelan';
const OBJECT_PATH = '/org/example/Vordelan';
const INTERFACE_XML = `<node>
  <interface name="org.example.Vordelan.Windows1">
    <method name="FindWindow">
      <arg type="s" name="wmClass" direction="in"/>
      <arg type="u" name="handle" direction="out"/>
      <arg type="u" name="shown" direction="out"/>
      <arg type="b" name="maximised" direction="out"/>
    </method>
    <method name="ReadWindow">
      <arg type="u" name="handle" direction="in"/>
      <arg type="u" name="handle" direction="out"/>
      <arg type="u" name="shown" direction="out"/>
      <arg type="b" name="maximised" direction="out"/>
    </method>
    <method name="ShowWindow">
      <arg type="u" name="handle" direction="in"/>
      <arg type="u" name="shown" direction="in"/>
      <arg type="b" name="maximised" direction="in"/>
      <arg type="b" name="activate" direction="in"/>
      <arg type="b" name="exists" direction="out"/>
    </method>
  </interface>
</node>`;

// A window's handle: the number that vordelan prints and takes back as
// hwnd:N, in the range of its native Wayland handles (0x20000000 plus 28 bits),
// folded from mutter's window id. A number two windows share names neither.
const HANDLE_BASE = 0x20000000;
const HANDLE_NUMBERS = 0x10000000;

// The states as vordelan's show table has them; a Shell window has no hidden
// state, so hidden is a minimise this body remembers.
const SHOWN_HIDDEN = 0;
const SHOWN_NORMAL = 1;
const SHOWN_ICONIC = 2;

const NO_WINDOW = [0, SHOWN_HIDDEN, false];

// Longer than any window class that a lookup can mean.
const MAX_CLASS_LENGTH = 256;

// Letters A to Z without case, and no other character changed, as vordelan
// compares a window's class on X11.
function foldAsciiCase(text) {
    return text.replace(/[A-Z]/g, letter => letter.toLowerCase());
}

function isHandle(value) {
    return Number.isInteger(value) && value >= HANDLE_BASE && value < HANDLE_BASE + HANDLE_NUMBERS;
}

function invalidArgument(what) {
    return new Error(`invalid argument: ${what}`);
}

function createWindowControl({Gio, Meta, shell}) {
    const shellPid = new Gio.Credentials().get_unix_pid();
    // Windows hidden through this interface, each with its signal ids, until
    // the window is shown again by anyone.
    const hiddenWindows = new Map();
    let exported = null;
    let nameId = 0;

    function isControllable(window) {
        return window.get_client_type() === Meta.WindowClientType.WAYLAND &&
            window.get_window_type() === Meta.WindowType.NORMAL &&
            !window.is_override_redirect() &&
            window.get_pid() !== shellPid;
    }

    function handleOf(window) {
        return HANDLE_BASE + window.get_id() % HANDLE_NUMBERS;
    }

    // Every controllable window by its handle, bottom of the stack first; a
    // handle that two windows share is left out.
    function windowsByHandle() {
        const byHandle = new Map();
        const shared = new Set();
        for (const actor of shell.get_window_actors()) {
            const window = actor.get_meta_window();
            if (window === null || !isControllable(window))
                continue;
            const handle = handleOf(window);
            if (byHandle.has(handle))
                shared.add(handle);
            else
                byHandle.set(handle, window);
        }
        for (const handle of shared)
            byHandle.delete(handle);
        return byHandle;
    }

    function forgetHidden(window) {
        const signalIds = hiddenWindows.get(window);
        if (signalIds === undefined)
            return;
        for (const id of signalIds)
            window.disconnect(id);
        hiddenWindows.delete(window);
    }

    // Shown again by the user (the window list, Alt+Tab, a click) or by the
    // application: no longer hidden.
    function rememberHidden(window) {
        if (hiddenWindows.has(window))
            return;
        hiddenWindows.set(window, [
            window.connect('notify::minimized', () => {
                if (!window.minimized)
                    forgetHidden(window);
            }),
            window.connect('focus', () => forgetHidden(window)),
            window.connect('unmanaged', () => forgetHidden(window)),
        ]);
    }

    function shownStateOf(window) {
        if (!window.minimized)
            return SHOWN_NORMAL;
        return hiddenWindows.has(window) ? SHOWN_HIDDEN : SHOWN_ICONIC;
    }

    // Asked of mutter itself, not of a version number: mutter 43 to 48 read
    // the directions with get_maximized() and take them in maximize() and
    // unmaximize(); mutter 51 reads them with get_maximize_flags() and its
    // maximize() and unmaximize() take none (both directions).
    const readsMaximizeFlags = typeof Meta.Window.prototype.get_maximize_flags === 'function';
    const takesDirections = Meta.Window.prototype.maximize.length === 1;

    function maximizedDirections(window) {
        return readsMaximizeFlags ? window.get_maximize_flags() : window.get_maximized();
    }

    function isMaximised(window) {
        return maximizedDirections(window) === Meta.MaximizeFlags.BOTH;
    }

    function setMaximised(window, maximised) {
        const directions = maximizedDirections(window);
        if (maximised && directions !== Meta.MaximizeFlags.BOTH) {
            if (takesDirections)
                window.maximize(Meta.MaximizeFlags.BOTH);
            else
                window.maximize();
        } else if (!maximised && directions !== 0) {
            if (takesDirections)
                window.unmaximize(Meta.MaximizeFlags.BOTH);
            else
                window.unmaximize();
        }
    }

    // Hidden and iconic both take the size the window comes back at, then a
    // minimise; shown comes back, at the size asked for, then is activated.
    function bringTo(window, shown, maximised, activate) {
        if (shown !== SHOWN_NORMAL) {
            setMaximised(window, maximised);
            if (!window.minimized)
                window.minimize();
            if (shown === SHOWN_HIDDEN)
                rememberHidden(window);
            else
                forgetHidden(window);
            return;
        }
        forgetHidden(window);
        if (window.minimized)
            window.unminimize();
        setMaximised(window, maximised);
        if (activate)
            window.activate(shell.get_current_time());
    }

    function checkHandle(handle) {
        if (!isHandle(handle))
            throw invalidArgument('handle');
    }

    function reply(handle, window) {
        return [handle, shownStateOf(window), isMaximised(window)];
    }

    const methods = {
        // The topmost window of the class that is not hidden, else the topmost
        // hidden one: its handle and state, or handle 0.
        FindWindow(wmClass) {
            if (typeof wmClass !== 'string' || wmClass.length > MAX_CLASS_LENGTH)
                throw invalidArgument('wmClass');
            const wanted = foldAsciiCase(wmClass);
            let topmostHidden = null;
            for (const [handle, window] of [...windowsByHandle()].reverse()) {
                if (foldAsciiCase(window.get_wm_class() ?? '') !== wanted)
                    continue;
                if (shownStateOf(window) !== SHOWN_HIDDEN)
                    return reply(handle, window);
                topmostHidden ??= [handle, window];
            }
            if (topmostHidden === null)
                return NO_WINDOW;
            return reply(...topmostHidden);
        },

        // The window's handle again and its state, or handle 0.
        ReadWindow(handle) {
            checkHandle(handle);
            const window = windowsByHandle().get(handle);
            if (window === undefined)
                return NO_WINDOW;
            return reply(handle, window);
        },

        ShowWindow(handle, shown, maximised, activate) {
            checkHandle(handle);
            if (shown !== SHOWN_HIDDEN && shown !== SHOWN_NORMAL && shown !== SHOWN_ICONIC)
                throw invalidArgument('shown');
            const window = windowsByHandle().get(handle);
            if (window === undefined)
                return false;
            bringTo(window, shown, maximised, activate);
            return true;
        },
    };

    return {
        enable() {
            exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, methods);
            exported.export(Gio.DBus.session, OBJECT_PATH);
            nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
                Gio.BusNameOwnerFlags.NONE, null, null);
        },

        disable() {
            Gio.bus_unown_name(nameId);
            nameId = 0;
            exported.unexport();
            exported = null;
            for (const window of [...hiddenWindows.keys()])
                forgetHidden(window);
        },
    };
}
