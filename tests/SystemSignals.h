// What the system itself does with each signal left to its default action, told by trying
// it on a child process: the list the tests of ending signals are held to, never one typed
// from memory (POSIX).
#pragma once

#ifndef _WIN32

#include <csignal>
#include <cstdio>
#include <map>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace telvar_test {

enum class DefaultAction {
    kEnds,     // the process ends by the signal
    kGoesOn,   // ignored, or stops the process (which the probe then ends)
    kRefused,  // no handler may be set or runs (SIGKILL, SIGSTOP, the C library's own signals)
};

inline volatile std::sig_atomic_t s_bHandled = 0;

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
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, signal);
                sigprocmask(SIG_UNBLOCK, &set, nullptr);
                // A signal whose handler cannot be set, or never runs (one that an emulator
                // such as qemu-user keeps for itself), is not one a program can handle.
                struct sigaction probe = {};
                probe.sa_handler = [](int) { s_bHandled = 1; };
                if (sigaction(signal, &probe, nullptr) != 0)
                    _exit(3);
                raise(signal);
                if (!s_bHandled)
                    _exit(3);
                probe.sa_handler = SIG_DFL;
                sigaction(signal, &probe, nullptr);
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
            } else if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
                found[signal] = DefaultAction::kRefused;
            } else if (signal >= SIGRTMIN && signal <= SIGRTMAX) {
                // Every real-time signal ends a process by default: one that does not is
                // kept by an emulator (qemu-user runs some on signals of its own).
                std::printf("signal %d cannot be delivered by default here: not tried\n", signal);
                found[signal] = DefaultAction::kRefused;
            } else {
                found[signal] = DefaultAction::kGoesOn;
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
