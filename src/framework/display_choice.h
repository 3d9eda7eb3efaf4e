#pragma once
// Which windowing platform the toolkit is asked for, from what answers on this desktop. The
// overlay must stay above every other window, which only X11 offers (directly or through a
// Wayland session's X server); Wayland has no always-on-top.

#include <optional>
#include <string>

namespace orvandel {

struct DisplayFacts {
    std::optional<std::string> requested;  // the user's QT_QPA_PLATFORM, when set and not empty
    bool x11 = false;                      // an X11 display accepts a connection
    bool wayland = false;                  // a Wayland compositor accepts a connection
};

struct DisplayChoice {
    std::optional<std::string> platform;  // the platform to ask for; none: the user's or the toolkit's
    std::string note;                     // one line for stderr, or empty
    std::string failure;                  // not empty: no display can be opened, the start fails
};

DisplayChoice choose_display(const DisplayFacts& facts);

}  // namespace orvandel
