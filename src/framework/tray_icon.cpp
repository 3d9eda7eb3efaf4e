/*
 * Builds a tray icon and its context menu from a definition and shows it at once. Each menu item
 * becomes an action whose trigger passes the application and that item's id to the definition's
 * one callback. The context menu is owned here rather than by a widget. When the definition asks
 * for it, a left click opens the same menu.
 */
#include "framework/tray_icon.h"

#include <QCursor>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "framework/application.h"

namespace orvandel {

bool system_tray_available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

TrayIcon::TrayIcon(Application& app, const TrayIconDefinition& definition)
    : QObject(&app), id_(definition.id), menu_(std::make_unique<QMenu>()) {
    for (const MenuItemDefinition& item : definition.menu) {
        QAction* action = menu_->addAction(item.text);
        action->setEnabled(item.enabled);
        if (!item.accelerator.isEmpty()) action->setShortcut(QKeySequence(item.accelerator));
        // The id and the callback are copied into the lambda by value, so a click still works
        // after the definition it came from is gone.
        const std::string item_id = item.id;
        auto handler = definition.on_menu_item;
        connect(action, &QAction::triggered, this, [&app, handler, item_id] {
            // An empty callback makes the item do nothing when chosen.
            if (handler) handler(app, item_id);
        });
    }
    // Parented to this object, so the tray icon is deleted along with it.
    icon_ = new QSystemTrayIcon(QIcon(QPixmap::fromImage(definition.icon)), this);
    icon_->setToolTip(definition.tooltip);
    icon_->setContextMenu(menu_.get());
    if (definition.menu_on_left_click) {
        // A left click arrives as Trigger; it opens the same menu where the pointer is.
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
        });
    }
    icon_->show();
}

TrayIcon::~TrayIcon() = default;

}  // namespace orvandel
