#include "framework/asset_scheme.h"

#include <QBuffer>
#include <QPointer>
#include <QThreadPool>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "framework/internal_origin.h"

namespace orvandel {

void register_internal_scheme() {
    QWebEngineUrlScheme scheme(kInternalScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Module scripts are fetched in CORS mode, so the scheme must take part in CORS.
    scheme.setFlags(QWebEngineUrlScheme::CorsEnabled | QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);
}

AssetSchemeHandler::AssetSchemeHandler(const AssetProvider& assets, QThreadPool* workers, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), assets_(assets), workers_(workers) {}

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    // Decompression runs on a worker; the answer goes back to the job's own thread, and only if
    // the engine has not dropped the job meanwhile.
    QPointer<QWebEngineUrlRequestJob> guarded(job);
    const std::string url = job->requestUrl().toString(QUrl::FullyEncoded).toStdString();
    const AssetProvider assets = assets_;
    QObject* context = this;  // lives on the job's thread for the whole run
    workers_->start([guarded, url, assets, context] {
        AssetResponse response = serve_asset_request(assets, url, kInternalOrigin);
        QMetaObject::invokeMethod(
            context,
            [guarded, response = std::move(response)]() mutable {
                if (!guarded) return;
                if (response.status != 200) {
                    guarded->fail(QWebEngineUrlRequestJob::UrlNotFound);
                    return;
                }
                auto* body = new QBuffer(guarded);
                body->setData(QByteArray::fromStdString(response.body));
                body->open(QIODevice::ReadOnly);
                guarded->reply(QByteArray::fromStdString(response.content_type), body);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace orvandel
