#pragma once
// A page of the program: it stays on the internal origin and opens no windows of its own.

#include <QWebEnginePage>

namespace orvandel {

class AppPage : public QWebEnginePage {
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};

}  // namespace orvandel
