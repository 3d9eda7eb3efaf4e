#pragma once
// The names of the program's two windows and of its tray icon, written here only: the window
// definitions, the handlers, the overlay's operations and the page permissions all read them.

namespace orvandel {

// The settings window.
inline constexpr char kMainWindowLabel[] = "main";
inline constexpr char kMainWindowPage[] = "index.html";
inline constexpr char kMainWindowTitle[] = "Orvandel — Impostazioni";

// The overlay window over the primary monitor.
inline constexpr char kOverlayWindowLabel[] = "overlay";
inline constexpr char kOverlayWindowPage[] = "overlay.html";
inline constexpr char kOverlayWindowTitle[] = "Orvandel Overlay";

// The tray icon and the ids of its menu items.
inline constexpr char kTrayIconId[] = "main-tray";
inline constexpr char kTraySettingsItem[] = "settings";
inline constexpr char kTrayDemoItem[] = "demo";
inline constexpr char kTrayQuitItem[] = "quit";

}  // namespace orvandel
