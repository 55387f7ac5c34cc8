#pragma once

// libwayland-client, opened with dlopen when a compositor is named, so that a
// run on X11 maps no Wayland library (nor libffi, which it pulls in). One table
// holds every function of the library that the layer and the protocol code
// call (RuntimeLibrary.h).

#include <wayland-client-core.h>

#include <cstddef>

#include "RuntimeLibrary.h"

// The bound on the connection's buffers, new in libwayland 1.23, whose buffers
// grow without one. Declared here for older headers; a header that declares it
// otherwise fails the build.
extern "C" void wl_display_set_max_buffer_size(struct wl_display* display, std::size_t max_buffer_size);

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

// Missing from libwayland before 1.23.
#define VORDELAN_WAYLAND_OPTIONAL_FUNCTIONS(X) X(wl_display_set_max_buffer_size)

VORDELAN_LIBRARY_TABLE_WITH_OPTIONAL(WaylandLibrary, VORDELAN_WAYLAND_FUNCTIONS, VORDELAN_WAYLAND_OPTIONAL_FUNCTIONS)

extern WaylandLibrary g_wayland;

// Opens the library and fills the table, once; false, quietly, when the library
// or one of its functions is missing.
bool LoadWaylandLibrary();
