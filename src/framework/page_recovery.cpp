#include "framework/page_recovery.h"

#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <iostream>

#include "framework/app_page.h"
#include "framework/main_thread.h"
#include "framework/web_window.h"

namespace orvandel {

namespace {

const char* status_name(QWebEnginePage::RenderProcessTerminationStatus status) {
    switch (status) {
        case QWebEnginePage::NormalTerminationStatus:
            return "normal exit";
        case QWebEnginePage::AbnormalTerminationStatus:
            return "abnormal exit";
        case QWebEnginePage::CrashedTerminationStatus:
            return "crashed";
        case QWebEnginePage::KilledTerminationStatus:
            return "killed";
    }
    return "unknown";
}

QWebEngineScript recovered_mark() {
    QWebEngineScript mark;
    mark.setName(QStringLiteral("orvandel-page-recovered"));
    mark.setSourceCode(QStringLiteral("window.%1 = true;").arg(QLatin1String(kPageRecoveredGlobal)));
    mark.setInjectionPoint(QWebEngineScript::DocumentCreation);
    mark.setWorldId(QWebEngineScript::MainWorld);
    mark.setRunsOnSubFrames(false);
    return mark;
}

}  // namespace

PageRecovery::PageRecovery(WebWindow& window) : QObject(&window), window_(window), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);  // the delay is a floor, not a hint
    connect(timer_, &QTimer::timeout, this, &PageRecovery::load_again);
    watch(window_.page());
}

void PageRecovery::watch(QWebEnginePage* page) {
    if (watched_) watched_->disconnect(this);
    watched_ = page;
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &PageRecovery::on_terminated);
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok) backoff_.loaded(RestartBackoff::Clock::now());
    });
}

void PageRecovery::on_terminated(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
    // Pages end with the program too; that is no loss.
    if (main_loop_closed() || QCoreApplication::closingDown()) return;
    const std::chrono::milliseconds delay = backoff_.ended(RestartBackoff::Clock::now());
    // The window's label only: no address and nothing of the page's state goes to the log.
    std::cerr << "window " << window_.label() << ": renderer process ended (" << status_name(status) << ", exit code "
              << exit_code << "); loading its page again in " << delay.count() / 1000.0 << " s" << std::endl;
    if (url_.isEmpty()) url_ = watched_->url().isEmpty() ? watched_->requestedUrl() : watched_->url();
    emit page_lost();
    timer_->start(delay);
}

void PageRecovery::load_again() {
    // WORKAROUND: after its renderer process ended, the engine (Qt WebEngine 6.4) hands the
    // profile's scripts, the host bridge among them, to none of the new documents, and a page's
    // own scripts only now and then. A new page gets its own scripts like a first start, so it
    // takes copies of the profile's, plus the mark.
    QWebEnginePage* page = window_.replace_page();
    watch(page);
    QWebEngineScriptCollection& own = page->scripts();
    own.insert(recovered_mark());
    own.insert(page->profile()->scripts()->toList());
    page->load(url_);
}

}  // namespace orvandel
