// The floor for a client of GNOME Shell: connect to the session bus, say Hello
// (libdbus does on connecting), make one call to the Shell and wait for its
// answer (org.freedesktop.DBus.Peer.Ping, which the Shell answers for any
// object), disconnect. The benchmark times it beside vordelan under GNOME Shell.

#include <dbus/dbus.h>

int main()
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (bus == nullptr)
        return 1;
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    DBusMessage* ping =
        dbus_message_new_method_call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Peer", "Ping");
    int status = 1;
    if (ping != nullptr) {
        dbus_message_set_auto_start(ping, FALSE);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, ping, 2000, &error);
        dbus_message_unref(ping);
        if (reply != nullptr) {
            status = 0;
            dbus_message_unref(reply);
        }
    }
    dbus_error_free(&error);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return status;
}
