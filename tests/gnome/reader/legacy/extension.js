// The reader's entry for GNOME Shell 43 and 44.

/* exported init */

const {Clutter, Gio, GLib, Meta} = imports.gi;
const Main = imports.ui.main;
const Me = imports.misc.extensionUtils.getCurrentExtension();

function init() {
    return Me.imports.windowReader.createReader({Clutter, Gio, GLib, Meta, Main, shell: global});
}
