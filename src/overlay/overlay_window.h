#pragma once
// The overlay window on the host: transparent, always on top, over the whole primary monitor,
// letting every click through except where the cursor watcher finds a clickable rectangle.

#include <memory>

#include "framework/app_context.h"
#include "framework/result.h"

namespace orvandel {

class Application;
struct OverlayState;

// What the overlay window is: transparent, frameless, always on top, out of the taskbar, on
// every desktop, never focused, no page zoom; shown once fitted to the monitor.
WindowDefinition overlay_window_definition();

// Creates the overlay window over the primary monitor with click-through on, then shows it.
// From then on it follows the primary monitor, and a flight whose page is lost is ended.
// Each failing window operation fails the start-up.
Result<void> create_overlay_window(Application& app, std::shared_ptr<OverlayState> state);

// Starts the cursor watcher thread for the life of the process; when it cannot start, the
// start-up fails.
void start_overlay_cursor_watcher(Application& app, std::shared_ptr<OverlayState> state);

}  // namespace orvandel
