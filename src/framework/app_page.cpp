#include "framework/app_page.h"

#include "framework/internal_origin.h"

namespace orvandel {

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    // A page that left our origin would keep the bridge object; so the main frame never leaves.
    if (!isMainFrame) return true;
    return is_internal_origin(url);
}

QWebEnginePage* AppPage::createWindow(WebWindowType) {
    return nullptr;  // the pages open links only through the URL opener
}

}  // namespace orvandel
