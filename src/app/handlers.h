#pragma once
// The settings window lives in the tray: closing it hides it, the tray menu and a second
// launch bring it back, and only the tray's "Esci" ends the program. Without a tray nothing
// could bring it back, so there closing it ends the program as "Esci" would.

#include <string>
#include <vector>

namespace orvandel {

class Application;
class WebWindow;
struct WindowEvent;

void show_settings_window(Application& app);
void handle_main_window_event(Application& app, WebWindow& window, WindowEvent& event);
void handle_tray_menu_event(Application& app, const std::string& item_id);
void handle_second_instance(Application& app, const std::vector<std::string>& arguments,
                            const std::string& working_directory);

}  // namespace orvandel
