#include "framework/window_stacking.h"

namespace orvandel {

// The system keeps a topmost window above the others.
bool window_manager_keeps_above() { return true; }

}  // namespace orvandel
