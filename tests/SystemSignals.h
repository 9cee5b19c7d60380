// What the system itself does with each signal left to its default action, told by trying
// it on a child process: the list the tests of ending signals are held to, never one typed
// from memory (POSIX).
#pragma once

#ifndef _WIN32

#include <csignal>
#include <map>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace telvar_test {

enum class DefaultAction {
    kEnds,     // the process ends by the signal
    kGoesOn,   // ignored, or stops the process (which the probe then ends)
    kRefused,  // no handler may be set (SIGKILL, SIGSTOP, the C library's own signals)
};

// Each signal number of the system, 1 to NSIG - 1, with its default action.
inline const std::map<int, DefaultAction>& DefaultActions()
{
    static const std::map<int, DefaultAction> actions = [] {
        std::map<int, DefaultAction> found;
        for (int signal = 1; signal < NSIG; ++signal) {
            const pid_t pid = fork();
            if (pid == 0) {
                const rlimit noCore{0, 0};
                setrlimit(RLIMIT_CORE, &noCore);
                // A signal whose handler cannot be set is not one a program can handle.
                struct sigaction probe = {};
                probe.sa_handler = SIG_IGN;
                if (sigaction(signal, &probe, nullptr) != 0)
                    _exit(3);
                probe.sa_handler = SIG_DFL;
                sigaction(signal, &probe, nullptr);
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, signal);
                sigprocmask(SIG_UNBLOCK, &set, nullptr);
                raise(signal);
                _exit(0);
            }
            int status = 0;
            waitpid(pid, &status, WUNTRACED);
            if (WIFSTOPPED(status)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                found[signal] = DefaultAction::kGoesOn;
            } else if (WIFSIGNALED(status) && WTERMSIG(status) == signal) {
                found[signal] = DefaultAction::kEnds;
            } else {
                found[signal] = WIFEXITED(status) && WEXITSTATUS(status) == 3 ? DefaultAction::kRefused
                                                                               : DefaultAction::kGoesOn;
            }
        }
        return found;
    }();
    return actions;
}

// The signals whose default action ends a process and that a program may handle.
inline std::vector<int> EndingSignals()
{
    std::vector<int> signals;
    for (const auto& [signal, action] : DefaultActions())
        if (action == DefaultAction::kEnds)
            signals.push_back(signal);
    return signals;
}

}  // namespace telvar_test

#endif
