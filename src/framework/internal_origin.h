#pragma once
// The program's own pages live under one internal origin; only pages served from it reach the
// platform services.

#include <QString>
#include <QUrl>

namespace orvandel {

inline constexpr char kInternalScheme[] = "orvandel";
inline constexpr char kInternalHost[] = "app";
inline constexpr char kInternalOrigin[] = "orvandel://app";

// The scheme must be registered before the QApplication exists.
void register_internal_scheme();

inline QUrl app_page_url(const QString& page) {
    return QUrl(QString::fromLatin1(kInternalOrigin) + QLatin1Char('/') + page);
}

inline QString origin_of(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return url.scheme() + QStringLiteral(":");
    QString origin = url.scheme() + QStringLiteral("://") + url.host();
    if (url.port() != -1) origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

inline bool is_internal_origin(const QUrl& url) { return origin_of(url) == QLatin1String(kInternalOrigin); }

}  // namespace orvandel
