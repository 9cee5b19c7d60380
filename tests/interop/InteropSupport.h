// Runs the real clients of the outputs (PROJ's cs2cs, GDAL's ogrinfo, ezdxf) as processes,
// through the shell. POSIX only.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace telvar_test {
// A word for the shell: in single quotes, a quote inside closed and reopened.
inline std::string ShellWord(const std::string& text)
{
    std::string word = "'";
    for (const char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

struct ShellResult
{
    int exitCode = -1;
    std::string out;  // standard output; standard error is left to the test's log
};

inline ShellResult RunShell(const std::string& command)
{
    ShellResult result;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return result;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The path of a tool that the build found, or a failure that says how to install it: the
// project's scripts install every tool these tests read the outputs with.
inline bool HaveTool(const char* path, const char* package)
{
    if (path[0] != '\0')
        return true;
    ADD_FAILURE() << "not found at configure time; scripts/install-deps.sh installs the Debian package " << package;
    return false;
}
}  // namespace telvar_test
