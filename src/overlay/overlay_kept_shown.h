#pragma once
// The overlay has no taskbar entry to bring it back: whenever anyone but the program minimizes
// or unmaps it (a "minimize all", a desktop switch that does not follow it), it is shown again
// at once, without taking the focus.

namespace orvandel {

class WebWindow;

void keep_overlay_shown(WebWindow& overlay);

}  // namespace orvandel
