#include "framework/platform/display_platform.h"

namespace orvandel {

// One windowing system here, always there: nothing to choose.
DisplayChoice choose_display_platform() { return {}; }

}  // namespace orvandel
