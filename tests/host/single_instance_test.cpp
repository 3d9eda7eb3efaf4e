// The hand-over between a later launch and the running copy, through real local sockets.
#include "framework/services/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace orvandel {
namespace {

// One QCoreApplication serves the whole test binary and is made on the first call. The static argc
// and argv outlive it, since Qt keeps a reference to argc. Each socket test calls this first.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "single_instance_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

struct Received {
    int calls = 0;
    std::vector<std::string> arguments;
    std::string working_dir;

    // What a listener calls with each hand-over it gets.
    auto recorder() {
        // Keeps only the last hand-over's arguments and folder, but counts every call, so a second
        // delivery shows as calls == 2.
        return [this](const std::vector<std::string>& got_arguments, const std::string& got_working_dir) {
            ++calls;
            arguments = got_arguments;
            working_dir = got_working_dir;
        };
    }
};

// The later launch runs on a thread of its own while this thread serves the listener, as the
// running copy's event loop would.
HandOverResult hand_over_while_listening(const QString& name, const std::vector<std::string>& arguments,
                                         const std::string& working_dir, const Received& received) {
    std::atomic<bool> done{false};
    HandOverResult result = HandOverResult::Failed;
    std::thread later([&] {
        result = hand_over(name, arguments, working_dir);
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    // Pumps events until the launch has finished and the listener has recorded a call, or until 8
    // seconds have passed, whichever comes first.
    while ((!done || received.calls == 0) && clock.elapsed() < 8000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    later.join();
    // Time for a second, wrong delivery to show.
    const qint64 settled = clock.elapsed() + 200;
    while (clock.elapsed() < settled) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return result;
}

// The program path comes first, then `count` arguments, each its own index followed by `length`
// x's, so no two are alike. 2000 of 600 comes to about 1.2 million bytes; 20000 of 60 comes to
// about 1.3 million.
std::vector<std::string> many(size_t count, size_t length) {
    std::vector<std::string> arguments{"/usr/bin/orvandel"};
    for (size_t i = 0; i < count; ++i) arguments.push_back(std::to_string(i) + std::string(length, 'x'));
    return arguments;
}

TEST(HandOver, ReachesTheRunningCopyWhateverTheArguments) {
    application();
    struct Case {
        std::string what;
        std::vector<std::string> arguments;
        bool all_arrive;  // false: the program reads none of them, so only a leading share must
    };
    // The three large cases may arrive cut short; the checks below require only a non-empty,
    // unchanged leading part.
    const std::vector<Case> cases = {
        {"a few arguments", {"/usr/bin/orvandel", "--from-a-later-launch", "città"}, true},
        {"no argument but the program", {"/usr/bin/orvandel"}, true},
        {"about 1 MB of arguments", many(2000, 600), false},
        {"one argument of 1.5 MB", {"/usr/bin/orvandel", std::string(1500000, 'a'), "after"}, false},
        {"twenty thousand small arguments", many(20000, 60), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString name = folder.filePath(QStringLiteral("test.instance"));
        Received received;
        HandOverListener listener(received.recorder());
        ASSERT_TRUE(listener.listen(name));

        // A folder and an argument with a non-ASCII letter check that the text arrives unchanged.
        const std::string working_dir = "/home/utente/città";
        EXPECT_EQ(hand_over_while_listening(name, c.arguments, working_dir, received), HandOverResult::Delivered);
        EXPECT_EQ(received.calls, 1);
        EXPECT_EQ(received.working_dir, working_dir);
        // What arrives is the launch's own arguments from the first on, none changed.
        EXPECT_FALSE(received.arguments.empty());
        EXPECT_LE(received.arguments.size(), c.arguments.size());
        for (size_t i = 0; i < std::min(received.arguments.size(), c.arguments.size()); ++i)
            EXPECT_EQ(received.arguments[i], c.arguments[i]) << i;
        if (c.all_arrive) {
            EXPECT_EQ(received.arguments, c.arguments);
        }
    }
}

TEST(HandOver, IsOneLineOfJsonWithTheArgumentsAndTheFolder) {
    // One argument holds a newline and one holds quotes. The message must still have its only
    // newline at the end, so the JSON escapes both.
    const std::string message = hand_over_message({"/usr/bin/orvandel", "a\nb", "\"c\""}, "/tmp/x");
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.back(), '\n');
    EXPECT_EQ(message.find('\n'), message.size() - 1);
    const nlohmann::json parsed = nlohmann::json::parse(message);
    EXPECT_EQ(parsed["args"], nlohmann::json({"/usr/bin/orvandel", "a\nb", "\"c\""}));
    EXPECT_EQ(parsed["cwd"], "/tmp/x");
}

// A socket file whose listener is gone, as a killed copy leaves it.
void leave_stale_socket(const QString& path) {
    // Binds and listens, then closes without unlinking. The socket file stays with nothing behind
    // it, so a connection to it is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // memcpy copies no terminator; the zeroed address supplies one as long as the path is shorter
    // than sun_path.
    std::memcpy(address.sun_path, native.constData(), native.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    ::close(fd);
}

TEST(HandOver, NobodyListeningIsUnreachable) {
    application();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString missing = folder.filePath(QStringLiteral("missing.instance"));
    // A missing socket file and a stale one must both count as Unreachable.
    EXPECT_EQ(hand_over(missing, {"/usr/bin/orvandel"}, "/"), HandOverResult::Unreachable);
    const QString stale = folder.filePath(QStringLiteral("stale.instance"));
    leave_stale_socket(stale);
    ASSERT_TRUE(QFile::exists(stale));
    EXPECT_EQ(hand_over(stale, {"/usr/bin/orvandel"}, "/"), HandOverResult::Unreachable);
}

TEST(HandOver, AListenerTakesTheNameOverAStaleSocket) {
    application();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString name = folder.filePath(QStringLiteral("test.instance"));
    leave_stale_socket(name);
    Received received;
    HandOverListener listener(received.recorder());
    // listen must succeed even though a stale socket file already holds the name.
    ASSERT_TRUE(listener.listen(name));
    EXPECT_EQ(hand_over_while_listening(name, {"/usr/bin/orvandel"}, "/", received), HandOverResult::Delivered);
    EXPECT_EQ(received.calls, 1);
}

}  // namespace
}  // namespace orvandel
