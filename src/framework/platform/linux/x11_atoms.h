#pragma once

// Small X11 helpers shared by this platform's window code.

#include <xcb/xcb.h>

#include <initializer_list>
#include <string_view>
#include <vector>

namespace orvandel {

/** The atom of `name`, or XCB_ATOM_NONE when the server does not answer. */
xcb_atom_t intern_atom(xcb_connection_t* connection, std::string_view name);

/** The atoms of an ATOM-typed property of `window` (empty when it is not set). */
std::vector<xcb_atom_t> atom_list(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property);

/**
 * Adds `states` to the window's _NET_WM_STATE, keeping what stands there (the toolkit writes it
 * too before mapping); XCB_ATOM_NONE entries are skipped. Writes only when something was added.
 */
void add_window_states(xcb_connection_t* connection, xcb_window_t window, std::initializer_list<xcb_atom_t> states);

}  // namespace orvandel
