#pragma once
// Brings a window's page back when its renderer process ends while the program runs (a crash,
// the out-of-memory killer, a driver fault): one line on stderr, then a new page is loaded
// after a delay that grows while the renderer keeps dying.

#include <QObject>
#include <QUrl>
#include <QWebEnginePage>

#include <string>

#include "framework/restart_backoff.h"

class QTimer;

namespace orvandel {

class WebWindow;

// Set in a page's main world when that document came back after its renderer ended, so the
// page can tell it from a first start.
inline constexpr char kPageRecoveredGlobal[] = "__hostPageRecovered";

class PageRecovery : public QObject {
    Q_OBJECT
public:
    // Watches the window's page; a child of the window.
    explicit PageRecovery(WebWindow& window);

signals:
    // The page's renderer ended and the page will come back: what it had asked of the host
    // (listeners, a running flight) is void.
    void page_lost();

private:
    void watch(QWebEnginePage* page);
    void on_terminated(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code);
    void load_again();

    WebWindow& window_;
    QWebEnginePage* watched_ = nullptr;
    QUrl url_;
    RestartBackoff backoff_;
    QTimer* timer_ = nullptr;
};

}  // namespace orvandel
