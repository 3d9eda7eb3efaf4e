// The script injected into every page: Qt's channel client, then the bridge from web/bridge/
// exactly as written there.
#include "framework/bridge_script.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

namespace orvandel {
namespace {

TEST(BridgeScript, IsTheChannelClientThenTheBridgeFileOnALineOfItsOwn) {
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QFile bridge(QStringLiteral(ORVANDEL_SOURCE_DIR "/web/bridge/host-bridge.js"));
    ASSERT_TRUE(client.open(QIODevice::ReadOnly));
    ASSERT_TRUE(bridge.open(QIODevice::ReadOnly));
    const QString bridge_text = QString::fromUtf8(bridge.readAll());
    ASSERT_TRUE(bridge_text.contains(QStringLiteral("window.__host = Object.freeze(")));

    EXPECT_EQ(bridge_script(), QString::fromUtf8(client.readAll()) + QLatin1Char('\n') + bridge_text);
}

TEST(BridgeScript, ReachesTheHostObjectByItsPublishedName) {
    EXPECT_TRUE(bridge_script().contains(QStringLiteral("channel.objects.") + QLatin1String(kBridgeObjectName) +
                                         QLatin1Char(';')));
}

}  // namespace
}  // namespace orvandel
