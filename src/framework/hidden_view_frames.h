#pragma once

#include <QObject>
#include <QPointer>

class QQuickWidget;
class QWebEngineView;
class QWidget;

namespace orvandel {

// WORKAROUND (Qt WebEngine 6.4 / Chromium 102, software drawing): the engine's compositor
// finishes a frame only when the toolkit paints the view, and a hidden view never paints, so
// a frame left pending keeps the compositor's 60 Hz frame clock ticking for as long as the
// window stays hidden. While the window is hidden this draws the view once, off screen,
// whenever a frame is pending, which completes it and lets the clock stop. The page keeps
// running and keeps its state.
class HiddenViewFrames : public QObject {
public:
    HiddenViewFrames(QWidget& window, QWebEngineView& view);

    // Follows the view's drawing widget, which the engine makes anew for each renderer.
    void attach();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void complete_pending_frame();

    QWidget& window_;
    QWebEngineView& view_;
    QPointer<QQuickWidget> drawing_;
    bool scheduled_ = false;
};

}  // namespace orvandel
