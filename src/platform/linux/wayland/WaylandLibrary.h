#pragma once

// libwayland-client, opened with dlopen when a compositor is named, so that a
// run on X11 maps no Wayland library (nor libffi, which it pulls in). One table
// holds every function of the library that the layer and the protocol code
// call (RuntimeLibrary.h).

#include <wayland-client-core.h>

#include "RuntimeLibrary.h"

#define VORDELAN_WAYLAND_FUNCTIONS(X) \
    X(wl_display_cancel_read)         \
    X(wl_display_connect_to_fd)       \
    X(wl_display_dispatch_pending)    \
    X(wl_display_flush)               \
    X(wl_display_get_error)           \
    X(wl_display_get_fd)              \
    X(wl_display_prepare_read)        \
    X(wl_display_read_events)         \
    X(wl_log_set_handler_client)      \
    X(wl_proxy_add_listener)          \
    X(wl_proxy_destroy)               \
    X(wl_proxy_get_version)           \
    X(wl_proxy_marshal_flags)

VORDELAN_LIBRARY_TABLE(WaylandLibrary, VORDELAN_WAYLAND_FUNCTIONS)

extern WaylandLibrary g_wayland;

// Opens the library and fills the table, once; false, quietly, when the library
// or one of its functions is missing.
bool LoadWaylandLibrary();
