// The entry that GNOME Shell 43 and 44 load: init() gives the object whose
// enable() and disable() the Shell calls.

/* exported init */

const {Gio, Meta} = imports.gi;
const Me = imports.misc.extensionUtils.getCurrentExtension();

function init() {
    return Me.imports.windowControl.createWindowControl({Gio, Meta, shell: global});
}
