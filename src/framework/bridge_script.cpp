#include "framework/bridge_script.h"

#include <QFile>

namespace orvandel {

namespace {

QString read_resource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

QString bridge_script() {
    // The bootstrap is web/bridge/host-bridge.js, embedded by the build. It begins on a line of
    // its own: the client's last line may lack its newline.
    return read_resource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n') +
           read_resource(QStringLiteral(":/orvandel/bridge/host-bridge.js"));
}

}  // namespace orvandel
