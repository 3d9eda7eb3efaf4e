#pragma once
// The object each page reaches through its web channel: host commands, platform services
// (checked against the page permissions) and app events.

#include <QObject>
#include <QString>

namespace orvandel {

class Application;
class WebWindow;

class PageBridge : public QObject {
    Q_OBJECT
public:
    PageBridge(Application& app, WebWindow& window);

    // Delivers an app event to one of this page's listeners.
    void deliver(int listener_id, const QString& event, const QString& payload_json);

public slots:
    // kind "invoke": a host command `name`; kind "call": operation `operation` of service `name`.
    void request(int id, const QString& kind, const QString& name, const QString& operation, const QString& args_json);

signals:
    // A long answer comes as pieces of its text, in order, before the reply with the last one.
    void reply_part(int id, const QString& text);
    void reply(int id, bool ok, const QString& text);
    void event(int listener_id, const QString& name, const QString& payload_json);

private:
    Application& app_;
    WebWindow& window_;
};

}  // namespace orvandel
