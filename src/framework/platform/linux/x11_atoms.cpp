/*
 * Wraps the blocking xcb calls the window code needs: interning an atom, reading an ATOM-list
 * property and adding states to _NET_WM_STATE. Each call sends a request and waits for its reply,
 * and each reply is released with free. add_window_states builds on the other two: it interns the
 * property name, reads the current list and writes back the merged one.
 */
#include "framework/platform/linux/x11_atoms.h"

#include <algorithm>
#include <cstdlib>

namespace orvandel {

xcb_atom_t intern_atom(xcb_connection_t* connection, std::string_view name) {
    // only_if_exists is 0, so the server creates the atom when it does not know the name yet.
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

std::vector<xcb_atom_t> atom_list(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    std::vector<xcb_atom_t> atoms;
    // Reads at most 4096 32-bit units from offset 0; a longer list is cut there.
    xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 4096);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr)) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes, so dividing by the size of an atom gives the count: 12
        // bytes make 3 atoms.
        const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
        atoms.assign(values, values + count);
        free(reply);
    }
    return atoms;
}

void add_window_states(xcb_connection_t* connection, xcb_window_t window, std::initializer_list<xcb_atom_t> states) {
    const xcb_atom_t property = intern_atom(connection, "_NET_WM_STATE");
    if (property == XCB_ATOM_NONE) return;
    std::vector<xcb_atom_t> atoms = atom_list(connection, window, property);
    bool added = false;
    for (xcb_atom_t state : states) {
        if (state == XCB_ATOM_NONE || std::find(atoms.begin(), atoms.end(), state) != atoms.end()) continue;
        atoms.push_back(state);
        added = true;
    }
    if (!added) return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
}

}  // namespace orvandel
