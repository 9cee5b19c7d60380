// The ending signals are the system's own: each signal's default action, tried on a child
// process, against the set the handlers are installed for.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <cstring>
#include <string>

#include "SystemSignals.h"
#include "os/Signals.h"

namespace {
using telvar_test::DefaultAction;
using telvar_test::DefaultActions;

TEST(EndingSignals, AreTheSystemsOwnAndEachIsHandled)
{
    // The probe itself: a few whose action every system documents alike.
    ASSERT_EQ(DefaultActions().at(SIGTERM), DefaultAction::kEnds);
    ASSERT_EQ(DefaultActions().at(SIGRTMIN), DefaultAction::kEnds);
    ASSERT_EQ(DefaultActions().at(SIGCHLD), DefaultAction::kGoesOn);
    ASSERT_EQ(DefaultActions().at(SIGTSTP), DefaultAction::kGoesOn);
    for (const auto& [signal, action] : DefaultActions()) {
        if (action != DefaultAction::kRefused) {
            EXPECT_EQ(EndsTheProcess(signal), action == DefaultAction::kEnds) << signal << " " << strsignal(signal);
        }
    }

    // What a run installs, in a child: a handler for each ending signal but SIGXFSZ, which is
    // ignored; one ignored at the start (nohup) stays ignored; every other one as it was.
    const pid_t pid = fork();
    if (pid == 0) {
        // Started as a shell starts a program, but for SIGHUP.
        for (const auto& [signal, action] : DefaultActions())
            if (action != DefaultAction::kRefused)
                std::signal(signal, SIG_DFL);
        std::signal(SIGHUP, SIG_IGN);
        RemoveTemporariesOnInterrupt();
        for (const auto& [signal, action] : DefaultActions()) {
            if (action == DefaultAction::kRefused)
                continue;  // the system's own
            struct sigaction now = {};
            sigaction(signal, nullptr, &now);
            const bool bHandled = (now.sa_flags & SA_SIGINFO) != 0;
            const bool bIgnored = !bHandled && now.sa_handler == SIG_IGN;
            const bool bOk = signal == SIGHUP || signal == SIGXFSZ ? bIgnored
                             : action == DefaultAction::kEnds      ? bHandled
                                                                   : !bHandled && !bIgnored;
            if (!bOk)
                _exit(signal);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "not as expected: " << strsignal(WEXITSTATUS(status));
}
}  // namespace

#endif
