// The script injected into every page: Qt's channel client, then the bridge from web/bridge/
// exactly as written there.
#include "framework/bridge_script.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

namespace orvandel {
namespace {

QString read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

TEST(BridgeScript, IsTheChannelClientThenTheBridgeFileOnALineOfItsOwn) {
    const QString client = read_file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    const QString bridge = read_file(QStringLiteral(ORVANDEL_SOURCE_DIR "/web/bridge/host-bridge.js"));
    ASSERT_FALSE(client.isEmpty());
    ASSERT_TRUE(bridge.contains(QStringLiteral("window.__host = Object.freeze(")));

    EXPECT_EQ(bridge_script(), client + QLatin1Char('\n') + bridge);
}

TEST(BridgeScript, ReachesTheHostObjectByItsPublishedName) {
    EXPECT_TRUE(bridge_script().contains(QStringLiteral("channel.objects.") + QLatin1String(kBridgeObjectName) +
                                         QLatin1Char(';')));
}

}  // namespace
}  // namespace orvandel
