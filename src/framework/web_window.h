#pragma once
// A labelled native window hosting one page of the program.

#include <QWidget>

#include <optional>
#include <string>

#include "framework/app_context.h"
#include "framework/result.h"

class QWebEngineView;
class QWebEngineProfile;

namespace orvandel {

class AppPage;
class Application;
class PageBridge;

struct WindowEvent {
    enum class Kind { CloseRequested, Shown, Hidden };
    Kind kind;
    bool close_prevented = false;
    void prevent_close() { close_prevented = true; }
};

class WebWindow : public QWidget {
    Q_OBJECT
public:
    WebWindow(Application& app, const WindowDefinition& definition, QWebEngineProfile* profile);
    ~WebWindow() override;

    const std::string& label() const { return definition_.label; }
    const WindowDefinition& definition() const { return definition_; }
    AppPage* page() const { return page_; }
    QWebEngineView* view() const { return view_; }

    // Operations with the errors that callers may ignore.
    Result<void> show_window();
    Result<void> hide_window();
    Result<void> set_focus();
    Result<void> set_physical_position(int x, int y);
    Result<void> set_physical_size(unsigned width, unsigned height);
    Result<void> set_click_through(bool on);
    double scale_factor() const;
    QPoint physical_outer_position() const;

    // Puts a new page, with a bridge of its own, in place of the current one, whose renderer
    // process has ended; the old page and its bridge go. The caller loads the new page.
    // WORKAROUND (Qt WebEngine 6.4): the engine serves a new document in the old page
    // unreliably.
    AppPage* replace_page();

signals:
    void page_replaced(AppPage* page);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Application& app_;
    WindowDefinition definition_;
    AppPage* page_ = nullptr;
    QWebEngineView* view_ = nullptr;
    PageBridge* bridge_ = nullptr;

public:
    PageBridge* bridge() const { return bridge_; }

private:
    AppPage* make_page(QWebEngineProfile* profile);
    void remake_input_shape_when_exposed();
    void watch_native_window();
    void fit_to_screen();

    bool click_through_ = false;
    bool watching_native_window_ = false;
    bool input_shape_pending_ = false;
    bool fit_pending_ = false;
};

}  // namespace orvandel
