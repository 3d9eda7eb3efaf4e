/*
 * Probes which windowing systems answer on Linux and hands the findings to choose_display for the
 * decision. X11 counts only when DISPLAY is set and an xcb connection opens without error. Wayland
 * counts when a socket is handed down, or when a connect to the compositor's socket succeeds. Each
 * probe opens and closes its own connection, so nothing stays open afterwards.
 */
#include "framework/platform/display_platform.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace orvandel {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool x11_answers() {
    if (environment("DISPLAY").empty()) return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = connection && xcb_connection_has_error(connection) == 0;
    if (connection) xcb_disconnect(connection);
    return ok;
}

// As the Wayland client library finds its compositor: a socket handed down, or the socket
// named by WAYLAND_DISPLAY (default "wayland-0") in XDG_RUNTIME_DIR unless the name is a path.
bool wayland_answers() {
    if (!environment("WAYLAND_SOCKET").empty()) return true;
    std::string name = environment("WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0";
    std::string path = name;
    if (name.front() != '/') {
        const std::string runtime = environment("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    // sun_path must hold the path and its terminating zero; a longer path cannot be addressed, so
    // it counts as no compositor.
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

DisplayChoice choose_display_platform() {
    DisplayFacts facts;
    if (const std::string requested = environment("QT_QPA_PLATFORM"); !requested.empty()) facts.requested = requested;
    facts.x11 = x11_answers();
    // Wayland is probed only when X11 did not answer or QT_QPA_PLATFORM requested a platform;
    // otherwise it stays false without any socket connect.
    facts.wayland = !facts.x11 || facts.requested ? wayland_answers() : false;
    return choose_display(facts);
}

}  // namespace orvandel
