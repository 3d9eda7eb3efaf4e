#pragma once
// A tray icon whose menu reports the chosen item's id; the application acts on it.

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace orvandel {

class Application;

struct MenuItemDefinition {
    std::string id;
    QString text;
    bool enabled = true;
    QString accelerator;  // empty: none
};

struct TrayIconDefinition {
    std::string id;
    QImage icon;
    QString tooltip;
    std::vector<MenuItemDefinition> menu;
    bool menu_on_left_click = false;
    std::function<void(Application&, const std::string& item_id)> on_menu_item;
};

// Whether the desktop has a system tray now (a stock GNOME session has none).
bool system_tray_available();

class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(Application& app, const TrayIconDefinition& definition);
    ~TrayIcon() override;
    const std::string& id() const { return id_; }
    QSystemTrayIcon* native() const { return icon_; }

private:
    std::string id_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace orvandel
