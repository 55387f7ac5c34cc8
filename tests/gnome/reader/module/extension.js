// The reader's entry for GNOME Shell 45 and later, an ES module.

import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';

import {createReader} from './windowReader.js';

export default class VordelanTestsReader {
    enable() {
        this._reader = createReader({Clutter, Gio, GLib, Meta, Main, shell: global});
        this._reader.enable();
    }

    disable() {
        this._reader.disable();
        this._reader = null;
    }
}
