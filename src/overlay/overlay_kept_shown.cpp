#include "overlay/overlay_kept_shown.h"

#include <QEvent>
#include <QTimer>
#include <QWindow>

#include "framework/web_window.h"

namespace orvandel {

namespace {

// The window manager's minimize comes as a state change and an unmap, in either order: one
// look once both have arrived.
constexpr int kSettleMs = 30;

class OverlayKeptShown : public QObject {
public:
    explicit OverlayKeptShown(WebWindow& overlay) : QObject(&overlay), overlay_(overlay) {
        timer_.setSingleShot(true);
        timer_.setInterval(kSettleMs);
        connect(&timer_, &QTimer::timeout, this, &OverlayKeptShown::show_again);
        overlay_.installEventFilter(this);
        watch_native_window();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &overlay_) {
            if (event->type() == QEvent::WindowStateChange && overlay_.isMinimized()) timer_.start();
            // The native window may be made anew (its first show, say).
            if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) watch_native_window();
        } else if (watched == overlay_.windowHandle() && event->type() == QEvent::Expose) {
            // Not exposed while the program means it shown: someone else took it off the screen.
            if (!overlay_.windowHandle()->isExposed() && overlay_.isVisible()) timer_.start();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void watch_native_window() {
        QWindow* handle = overlay_.windowHandle();
        if (!handle || handle == watched_) return;
        handle->installEventFilter(this);
        watched_ = handle;
    }

    void show_again() {
        // Hidden by the program (its page may hide it): that stands.
        if (!overlay_.isVisible()) return;
        if (overlay_.isMinimized()) {
            // Mapping an iconified window makes it normal again; its window manager keeps it.
            overlay_.setWindowState(overlay_.windowState() & ~Qt::WindowMinimized);
        } else if (overlay_.windowHandle() && !overlay_.windowHandle()->isExposed()) {
            // Unmapped from outside: its window manager let go of it and of its hints. Hidden and
            // shown again, it gets them all anew (on top, out of the taskbar, on every desktop,
            // click-through), without the focus.
            overlay_.hide();
            (void)overlay_.show_window();
        }
    }

    WebWindow& overlay_;
    QWindow* watched_ = nullptr;
    QTimer timer_;
};

}  // namespace

void keep_overlay_shown(WebWindow& overlay) { new OverlayKeptShown(overlay); }

}  // namespace orvandel
