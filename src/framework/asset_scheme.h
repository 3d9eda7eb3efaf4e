#pragma once
// Serves the embedded assets to the web views under the internal origin.

#include <QWebEngineUrlSchemeHandler>

#include "framework/assets.h"

class QThreadPool;

namespace orvandel {

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    AssetSchemeHandler(const AssetProvider& assets, QThreadPool* workers, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    AssetProvider assets_;
    QThreadPool* workers_;
};

}  // namespace orvandel
