#pragma once

#include <memory>

#include "framework/result.h"

namespace orvandel {

class Application;
struct OverlayState;

// The start-up hook: the overlay window over the primary monitor with click-through on, the
// tray icon with its menu, and the cursor watcher thread.
Result<void> setup_app(Application& app, std::shared_ptr<OverlayState> state);

}  // namespace orvandel
