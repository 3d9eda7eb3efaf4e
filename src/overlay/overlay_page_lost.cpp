#include "overlay/overlay_page_lost.h"

#include "framework/application.h"
#include "framework/page_recovery.h"
#include "framework/web_window.h"
#include "overlay/overlay_commands.h"
#include "overlay/overlay_state.h"
#include "overlay/qt_overlay_window_ops.h"

namespace orvandel {

void end_flight_when_page_lost(Application& app, WebWindow& overlay, std::shared_ptr<OverlayState> state) {
    auto* recovery = overlay.findChild<PageRecovery*>(QString(), Qt::FindDirectChildrenOnly);
    if (!recovery) return;
    QObject::connect(recovery, &PageRecovery::page_lost, &overlay, [&app, state] {
        // The same end as the page's own: no rectangles, no flight, click-through everywhere.
        QtOverlayWindowOps ops(app);
        set_flight_active(ops, *state, false);
    });
}

}  // namespace orvandel
