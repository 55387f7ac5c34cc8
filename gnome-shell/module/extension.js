// The entry that GNOME Shell 45 and later load as an ES module: the default
// export is the class whose enable() and disable() the Shell calls.

import Gio from 'gi://Gio';
import Meta from 'gi://Meta';

import {createWindowControl} from './windowControl.js';

export default class VordelanExtension {
    enable() {
        this._control = createWindowControl({Gio, Meta, shell: global});
        this._control.enable();
    }

    disable() {
        this._control.disable();
        this._control = null;
    }
}
