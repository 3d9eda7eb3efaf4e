#pragma once
// The program's built-in configuration: identity, the settings window, the application icon
// and the page permissions, assembled once at start-up.

#include "config/version.h"
#include "framework/app_context.h"

namespace orvandel {

inline constexpr char kProductName[] = "Orvandel";
// Names the store folder and the single-instance mark: never change it once users have data.
inline constexpr char kIdentifier[] = "app.orvandel.desktop";

// Every value is a constant; nothing is read from files or the environment.
AppContext build_context(AssetProvider assets);

// The 32 x 32 RGBA application icon, also the tray icon.
QImage application_icon();

}  // namespace orvandel
