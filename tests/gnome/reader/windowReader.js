// The tests' own view of GNOME Shell, never the extension under test: every
// normal window's state as the Shell holds it, a few things a user does to a
// window, and what the tests' session needs (a keyboard, so that a Wayland
// client can get the focus; no overview; the Xwayland display).
//
// The body that both entries share, as vordelan's extension has it: Shell 43
// and 44 load it as a legacy import, 45 and later as an ES module.

/* exported createReader */

const INTERFACE_XML = `<node>
  <interface name="org.example.VordelanTests.Reader">
    <method name="Windows">
      <arg type="as" name="windows" direction="out"/>
    </method>
    <method name="Act">
      <arg type="s" name="title" direction="in"/>
      <arg type="s" name="action" direction="in"/>
      <arg type="b" name="done" direction="out"/>
    </method>
    <method name="ActOnWindow">
      <arg type="t" name="id" direction="in"/>
      <arg type="s" name="action" direction="in"/>
      <arg type="b" name="done" direction="out"/>
    </method>
    <method name="XDisplay">
      <arg type="s" name="display" direction="out"/>
      <arg type="s" name="xauthority" direction="out"/>
    </method>
  </interface>
</node>`;

function createReader({Clutter, Gio, GLib, Meta, Main, shell}) {
    // mutter 51 reads the directions with get_maximize_flags(), and its
    // maximize() and unmaximize() take none; earlier ones get_maximized().
    const readsMaximizeFlags = typeof Meta.Window.prototype.get_maximize_flags === 'function';
    const takesDirections = Meta.Window.prototype.maximize.length === 1;
    const directions = takesDirections ? [Meta.MaximizeFlags.BOTH] : [];

    const ACTIONS = {
        activate: window => window.activate(shell.get_current_time()),
        minimize: window => window.minimize(),
        unminimize: window => window.unminimize(),
        maximize: window => window.maximize(...directions),
        unmaximize: window => window.unmaximize(...directions),
    };

    function isMaximised(window) {
        const flags = readsMaximizeFlags ? window.get_maximize_flags() : window.get_maximized();
        return flags === Meta.MaximizeFlags.BOTH;
    }

    function normalWindows() {
        return shell.get_window_actors().map(actor => actor.get_meta_window())
            .filter(window => window.get_window_type() === Meta.WindowType.NORMAL);
    }

    function actOn(window, action) {
        const act = ACTIONS[action];
        if (act === undefined || window === undefined)
            return false;
        act(window);
        return true;
    }

    // One line a window, bottom of the stack first: id, class, title, then
    // minimized, maximized, focused and the client kind as 0/1 or a word, and an
    // X window's id as mutter describes it ("0x400003"; a native window's is not).
    function describe(window) {
        const clean = text => (text ?? '').replace(/[\t\n]/g, ' ');
        return [String(window.get_id()), clean(window.get_wm_class()), clean(window.get_title()),
            window.minimized ? '1' : '0',
            isMaximised(window) ? '1' : '0',
            window.has_focus() ? '1' : '0',
            window.get_client_type() === Meta.WindowClientType.WAYLAND ? 'wayland' : 'x11',
            clean(window.get_description())].join('\t');
    }

    const methods = {
        Windows() {
            return normalWindows().map(describe);
        },

        Act(title, action) {
            return actOn(normalWindows().find(w => w.get_title() === title), action);
        },

        // The same for the window of that id, where titles are equal.
        ActOnWindow(id, action) {
            return actOn(normalWindows().find(w => w.get_id() === id), action);
        },

        XDisplay() {
            return [GLib.getenv('DISPLAY') ?? '', GLib.getenv('XAUTHORITY') ?? ''];
        },
    };

    // Held while enabled: the virtual keyboard lives as long as its object.
    let keyboard = null;
    let exported = null;
    let nameId = 0;
    let startupId = 0;
    return {
        enable() {
            // mutter 51 has no default backend: the stage's context holds it.
            const backend = typeof Clutter.get_default_backend === 'function'
                ? Clutter.get_default_backend() : shell.stage.get_context().get_backend();
            const seat = backend.get_default_seat();
            keyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
            exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, methods);
            exported.export(Gio.DBus.session, '/org/example/VordelanTests/Reader');
            nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.example.VordelanTests',
                Gio.BusNameOwnerFlags.NONE, null, null);
            if (Main.layoutManager._startingUp)
                startupId = Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
            else
                Main.overview.hide();
        },

        disable() {
            Gio.bus_unown_name(nameId);
            exported.unexport();
            if (startupId)
                Main.layoutManager.disconnect(startupId);
            keyboard = null;
        },
    };
}
