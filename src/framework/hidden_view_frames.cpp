#include "framework/hidden_view_frames.h"

#include <QEvent>
#include <QQuickWidget>
#include <QTimer>
#include <QWebEngineView>

namespace orvandel {

HiddenViewFrames::HiddenViewFrames(QWidget& window, QWebEngineView& view)
    : QObject(&window), window_(window), view_(view) {
    window_.installEventFilter(this);
}

void HiddenViewFrames::attach() {
    auto* drawing = qobject_cast<QQuickWidget*>(view_.focusProxy());
    if (!drawing || drawing == drawing_) return;
    drawing_ = drawing;
    drawing->installEventFilter(this);
    if (!window_.isVisible()) complete_pending_frame();
}

bool HiddenViewFrames::eventFilter(QObject* watched, QEvent* event) {
    // The drawing widget asks to draw with a timer of its own, and skips drawing while hidden;
    // a hide may also leave the last frame pending.
    const bool draw_skipped = watched == drawing_ && event->type() == QEvent::Timer && !window_.isVisible();
    const bool hidden = watched == &window_ && event->type() == QEvent::Hide;
    if (draw_skipped || hidden) complete_pending_frame();
    return QObject::eventFilter(watched, event);
}

void HiddenViewFrames::complete_pending_frame() {
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        if (drawing_ && !window_.isVisible()) (void)drawing_->grabFramebuffer();
    });
}

}  // namespace orvandel
