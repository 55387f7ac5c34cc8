#pragma once

// What the layer includes in place of <wayland-client.h>: every call of a
// libwayland-client function, the protocol headers' inline requests among them,
// goes through the table that LoadWaylandLibrary fills. The program does not
// link the library, so a call that escapes the table fails the link.

#include "WaylandLibrary.h"

#define wl_display_cancel_read (*g_wayland.wl_display_cancel_read)
#define wl_display_connect_to_fd (*g_wayland.wl_display_connect_to_fd)
#define wl_display_dispatch_pending (*g_wayland.wl_display_dispatch_pending)
#define wl_display_flush (*g_wayland.wl_display_flush)
#define wl_display_get_error (*g_wayland.wl_display_get_error)
#define wl_display_get_fd (*g_wayland.wl_display_get_fd)
#define wl_display_prepare_read (*g_wayland.wl_display_prepare_read)
#define wl_display_read_events (*g_wayland.wl_display_read_events)
#define wl_log_set_handler_client (*g_wayland.wl_log_set_handler_client)
#define wl_proxy_add_listener (*g_wayland.wl_proxy_add_listener)
#define wl_proxy_destroy (*g_wayland.wl_proxy_destroy)
#define wl_proxy_get_version (*g_wayland.wl_proxy_get_version)
#define wl_proxy_marshal_flags (*g_wayland.wl_proxy_marshal_flags)

#include <wayland-client-protocol.h>
