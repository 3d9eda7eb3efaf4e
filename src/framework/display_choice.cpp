#include "framework/display_choice.h"

#include <sstream>

namespace orvandel {

namespace {

constexpr char kNoDisplay[] = "the display could not be opened: no X11 display and no Wayland compositor answers";

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

DisplayChoice choose_display(const DisplayFacts& facts) {
    DisplayChoice choice;
    if (facts.requested) {
        // The user's choice stands. Only where it names nothing but X11 and Wayland, none of
        // which answers, is the start refused here rather than aborted inside the toolkit.
        std::istringstream list(*facts.requested);
        bool reachable = false;
        for (std::string entry; std::getline(list, entry, ';');) {
            if (entry == "xcb")
                reachable = reachable || facts.x11;
            else if (starts_with(entry, "wayland"))
                reachable = reachable || facts.wayland;
            else if (!entry.empty())
                return choice;  // a platform we cannot check (offscreen, vnc...)
        }
        if (!reachable) choice.failure = kNoDisplay;
        return choice;
    }
    if (facts.x11) {
        choice.platform = "xcb";
    } else if (facts.wayland) {
        choice.platform = "wayland";
        choice.note =
            "no X11 display is reachable: the overlay runs as a Wayland window and may not stay above "
            "other windows";
    } else {
        choice.failure = kNoDisplay;
    }
    return choice;
}

}  // namespace orvandel
