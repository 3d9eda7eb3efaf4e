/*
 * Forks a child that runs the question and writes one byte, 'y' or 'n', into a pipe. The parent
 * waits up to the timeout for that byte, kills the child when it has none, and reaps it.
 */
#include "framework/platform/child_probe.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvandel {

std::optional<bool> answer_in_child_process(const std::function<bool()>& question, bool on_failure,
                                            std::chrono::milliseconds timeout) {
    int fds[2];
    if (pipe(fds) != 0) return on_failure;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return on_failure;
    }
    if (child == 0) {
        close(fds[0]);
        const char answer = question() ? 'y' : 'n';
        (void)!write(fds[1], &answer, 1);
        _exit(0);  // none of the parent's exit work, buffers or destructors
    }
    close(fds[1]);
    char answer = 0;
    pollfd readable{fds[0], POLLIN, 0};
    // A child that exits without writing closes the pipe, so poll returns but read gives 0 and no
    // answer counts.
    const bool answered = poll(&readable, 1, static_cast<int>(timeout.count())) == 1 && read(fds[0], &answer, 1) == 1;
    close(fds[0]);
    if (!answered) kill(child, SIGKILL);
    // Reaped after a kill too, so no zombie stays; retried when a signal interrupts the wait.
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (!answered || (answer != 'y' && answer != 'n')) return on_failure;
    return answer == 'y';
}

}  // namespace orvandel
