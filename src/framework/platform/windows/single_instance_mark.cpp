#include "framework/platform/single_instance_mark.h"

#include <QCryptographicHash>
#include <QDir>

namespace orvandel {

std::optional<InstanceMark> instance_mark(const std::string& identifier) {
    // A named pipe has no folder: the name is derived from the identifier and the user, and the
    // server opens the pipe to the user alone (QLocalServer::UserAccessOption).
    QString user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty()) user = QDir::home().dirName();
    const QString id = QString::fromStdString(identifier);
    const QByteArray key = (id + QLatin1Char('|') + user).toUtf8();
    const QString name = id + QLatin1Char('-') +
                         QString::fromLatin1(
                             QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
    return InstanceMark{name, QDir::tempPath() + QLatin1Char('/') + name + QStringLiteral(".lock")};
}

}  // namespace orvandel
