#pragma once

#include <QString>

namespace orvandel {

// The script injected into every page before its own scripts: Qt's channel client and the
// window.__host bootstrap over it.
QString bridge_script();

// The name under which each page's bridge object is published on its channel.
inline constexpr char kBridgeObjectName[] = "orvandelHost";

}  // namespace orvandel
