#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

namespace {
using telvar_test::CrLf;
using telvar_test::ReadBytes;
using telvar_test::ScratchDir;

struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs telvar-convert with the arguments; `fileSizeLimit` > 0 caps the size of any file
// it writes, as a full disk would.
RunResult RunConvert(const ScratchDir& dir, const std::vector<std::string>& args, rlim_t fileSizeLimit = 0)
{
    const std::string outPath = dir.File("stdout.log");
    const std::string errPath = dir.File("stderr.log");
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        if (fileSizeLimit > 0) {
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of killing
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(TELVAR_CONVERT)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TELVAR_CONVERT, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadBytes(outPath).value_or("");
    run.err = ReadBytes(errPath).value_or("");
    return run;
}

class Cli : public ::testing::Test
{
protected:
    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.File(name);
        telvar_test::WriteBytes(path, bytes);
        return path;
    }
    ScratchDir dir;
};

TEST_F(Cli, ConvertsTheExampleJob)
{
    const std::string out = dir.File("job.txt");
    const RunResult run = RunConvert(dir, {TELVAR_EXAMPLES "/job.raw", TELVAR_EXAMPLES "/job.xyz", out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "14 points written to " + out + ", 1 without coordinates\n");
    EXPECT_FILE_BYTES(out, *ReadBytes(TELVAR_EXAMPLES "/job-expected.txt"));
}

TEST_F(Cli, OrderOptionChoosesTheColumns)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
    const char* lines[] = {"P,K,1.000,2.000,3.000\r\n", "P,1.000,2.000,3.000,K\r\n", "P,K,2.000,1.000,3.000\r\n",
                           "P,2.000,1.000,3.000,K\r\n"};
    for (int order = 0; order < 4; ++order) {
        const std::string out = dir.File("o" + std::to_string(order) + ".txt");
        EXPECT_EQ(RunConvert(dir, {"--order", std::to_string(order), raw, xyz, out}).exitCode, 0);
        EXPECT_FILE_BYTES(out, lines[order]);
    }
}

TEST_F(Cli, UsageErrorsExitWithTwo)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"a.raw", "b.xyz"},
        {"a.raw", "b.xyz", "c.txt", "d.txt"},
        {"--order", "4", "a.raw", "b.xyz", "c.txt"},
        {"--order", "x", "a.raw", "b.xyz", "c.txt"},
        {"--order", "01", "a.raw", "b.xyz", "c.txt"},
        {"a.raw", "b.xyz", "c.txt", "--order"},
        {"--verbose", "a.raw", "b.xyz", "c.txt"},
    };
    for (const auto& args : cases) {
        const RunResult run = RunConvert(dir, args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find("usage: telvar-convert"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir.File("c.txt")));
    }
}

// Refused input: exit 1, the message names the file, nothing is written.
TEST_F(Cli, RefusedInputWritesNothing)
{
    const std::string raw = Write("a.raw", CrLf({"KRT-500 v3.0", "SS P,1.6,K"}));
    const std::string xyz = Write("a.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3"}));
    const std::string badRaw = Write("bad.raw", CrLf({"KRT-500 v3.0 ", "SS P,1.6,K"}));
    const std::string badXyz = Write("bad.xyz", CrLf({"KRT-500 v3.0", "P,1,2,3", "Q,1,2"}));
    const std::string missing = dir.File("missing.raw");
    const struct
    {
        std::string raw;
        std::string xyz;
        std::string err;
    } cases[] = {
        {badRaw, xyz, "telvar-convert: " + badRaw + ": File form error!\n"},
        {raw, badXyz, "telvar-convert: " + badXyz + ": File form error at line 3!\n"},
        {missing, xyz, "telvar-convert: " + missing + ": Cannot open the file!\n"},
    };
    for (const auto& c : cases) {
        const std::string out = dir.File("out.txt");
        const RunResult run = RunConvert(dir, {c.raw, c.xyz, out});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(Cli, FailedWriteLeavesTheExistingFileUntouched)
{
    // Enough points that the output is larger than the file-size limit below.
    std::string raw = "KRT-500 v3.0\r\n";
    std::string xyz = "KRT-500 v3.0\r\n";
    for (int i = 0; i < 500; ++i) {
        raw += "SS P" + std::to_string(i) + ",1.6,CODE\r\n";
        xyz += "P" + std::to_string(i) + ",3512045.318,502316.774,48.215\r\n";
    }
    const std::string rawPath = Write("big.raw", raw);
    const std::string xyzPath = Write("big.xyz", xyz);
    const std::string previous = "the previous conversion\r\n";
    const std::string out = Write("out.txt", previous);

    const struct
    {
        const char* what;
        std::string target;
        rlim_t limit;
    } cases[] = {
        {"disk full midway", out, 4096},
        {"folder does not exist", dir.File("no-such-folder/out.txt"), 0},
    };
    for (const auto& c : cases) {
        const RunResult run = RunConvert(dir, {rawPath, xyzPath, c.target}, c.limit);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.err, "telvar-convert: " + c.target + ": Cannot write the save file!\n") << c.what;
        EXPECT_FILE_BYTES(out, previous);
        std::vector<std::string> names = dir.Names();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"big.raw", "big.xyz", "out.txt", "stderr.log", "stdout.log"}))
            << c.what;
    }
}
}  // namespace
