// telvar-convert: the conversion of the Telvar window, run from the command line.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Batch.h"
#include "CliPlatform.h"
#include "Converter.h"
#include "JobSummary.h"
#include "os/FileSystem.h"
#include "TelvarVersion.h"
#include "TextEncoding.h"

namespace {
constexpr const char* kUsage =
    "usage: telvar-convert [OPTIONS] MEASURE_FILE COORD_FILE OUTPUT_FILE\n"
    "       telvar-convert [OPTIONS] --batch FOLDER [--out FOLDER] [--jobs N]\n"
    "  Matches the points of MEASURE_FILE (.raw) with the coordinates of COORD_FILE (.xyz)\n"
    "  and writes one line per point to OUTPUT_FILE, or to standard output when it is \"-\"\n"
    "  (the summary then goes to standard error). An input file is never replaced.\n"
    "  --order N      column order: 0 name,code,X,Y,Z (default)  1 name,X,Y,Z,code\n"
    "                               2 name,code,Y,X,Z            3 name,Y,X,Z,code\n"
    "  --report       after the summary, list the points written without coordinates and\n"
    "                 the coordinate lines that matched no point, with their line numbers:\n"
    "                   14 points written to job.txt, 1 without coordinates\n"
    "                   no coordinates: 105 (measurement line 26)\n"
    "                   unused coordinates: 1O5 (coordinate line 10)\n"
    "  --utf8         write names and codes in UTF-8, after a byte-order mark\n"
    "  --codepage N   with --utf8: the code page of the input text (default: the system's\n"
    "                 ANSI code page on Windows, 936 (GBK) elsewhere); one that keeps\n"
    "                 ASCII as it is, so not EBCDIC or UTF-16\n"
    "  --batch FOLDER converts every job of FOLDER, each NAME.raw with the NAME.xyz beside it,\n"
    "                 into NAME.txt beside them, several jobs at once; prints a line per\n"
    "                 job in the order of their names, then how many were written and refused\n"
    "  --out FOLDER   with --batch: writes the NAME.txt files into FOLDER instead\n"
    "  --jobs N       with --batch: converts N jobs at once (default: one per processor)\n"
    "  --version      print the version and exit\n"
    "  -h, --help     print this help and exit\n"
    "  An existing OUTPUT_FILE keeps its permissions, owner and attributes (written in place\n"
    "  where a new file could not keep them); a link is followed, a device or pipe written\n"
    "  to, /dev/stdout or /dev/fd/N written to that descriptor; a file without write\n"
    "  permission is refused.\n"
    "  Exit status: 0 written; 1 an input was refused, the output could not be written (then\n"
    "  nothing is written), or standard output or error failed; 2 usage error. With --batch:\n"
    "  0 every job written, 1 any refused or not written (the others are written), 130\n"
    "  interrupted by Ctrl+C (the jobs under way finish, no other starts).\n";

struct Options
{
    int order = 0;
    bool bReport = false;
    bool bUtf8 = false;
    std::optional<unsigned> codePage;
    std::vector<std::string> files;
    std::optional<std::string> batchFolder;
    std::optional<std::string> outFolder;
    std::optional<unsigned> jobs;
};

int UsageError(const std::string& problem)
{
    std::fprintf(stderr, "telvar-convert: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// A whole decimal number from 1 to `highest`.
std::optional<unsigned> ParseNumber(const char* text, unsigned long highest)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || value < 1 || value > highest)
        return std::nullopt;
    return static_cast<unsigned>(value);
}

// Reads the arguments; returns the exit status when the program ends here (help, version,
// usage error).
std::optional<int> ParseArguments(int argc, char** argv, Options& options)
{
    bool bOptions = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (bOptions && std::strcmp(arg, "--") == 0) {
            bOptions = false;
        } else if (bOptions && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (bOptions && std::strcmp(arg, "--version") == 0) {
            std::puts("telvar-convert " TELVAR_VERSION_TEXT);
            return 0;
        } else if (bOptions && std::strcmp(arg, "--order") == 0) {
            const char* order = value();
            if (!order)
                return UsageError("--order needs a value");
            if (std::strlen(order) != 1 || order[0] < '0' || order[0] > '3')
                return UsageError("--order takes 0, 1, 2 or 3");
            options.order = order[0] - '0';
        } else if (bOptions && std::strcmp(arg, "--report") == 0) {
            options.bReport = true;
        } else if (bOptions && std::strcmp(arg, "--utf8") == 0) {
            options.bUtf8 = true;
        } else if (bOptions && std::strcmp(arg, "--codepage") == 0) {
            const char* codePage = value();
            if (!codePage)
                return UsageError("--codepage needs a value");
            options.codePage = ParseNumber(codePage, 0xFFFF);
            if (!options.codePage)
                return UsageError("--codepage takes a code page number, such as 936 or 1252");
        } else if (bOptions && std::strcmp(arg, "--batch") == 0) {
            const char* folder = value();
            if (!folder || !*folder)
                return UsageError("--batch needs a folder");
            options.batchFolder = folder;
        } else if (bOptions && std::strcmp(arg, "--out") == 0) {
            const char* folder = value();
            if (!folder || !*folder)
                return UsageError("--out needs a folder");
            options.outFolder = folder;
        } else if (bOptions && std::strcmp(arg, "--jobs") == 0) {
            const char* jobs = value();
            if (!jobs)
                return UsageError("--jobs needs a value");
            options.jobs = ParseNumber(jobs, kMostJobsAtOnce);
            if (!options.jobs)
                return UsageError("--jobs takes a number from 1 to " + std::to_string(kMostJobsAtOnce));
        } else if (bOptions && arg[0] == '-' && arg[1] != '\0') {
            return UsageError(std::string("unknown option ") + arg);
        } else {
            options.files.emplace_back(arg);
        }
    }
    if (options.batchFolder) {
        if (!options.files.empty())
            return UsageError("--batch takes a folder and no files");
    } else if (options.outFolder || options.jobs) {
        return UsageError(std::string(options.outFolder ? "--out" : "--jobs") + " goes with --batch");
    } else if (options.files.size() != 3) {
        return UsageError("expected three files");
    }
    if (options.codePage && !options.bUtf8)
        return UsageError("--codepage goes with --utf8");
    return std::nullopt;
}

// Set once a failure of standard output has been reported, so that it is told only once.
bool g_bStdoutFailureReported = false;

// Standard output and error as GNU tools treat them: output that could not be written is
// a failure, even when the conversion itself went well.
int FinishStreams(int status)
{
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && !g_bStdoutFailureReported) {
        const std::string reason = errno ? ErrnoReason(errno) : std::string();
        std::fprintf(stderr, "telvar-convert: standard output: Cannot write!%s%s%s\n", reason.empty() ? "" : " (",
                     reason.c_str(), reason.empty() ? "" : ")");
        if (status == 0)
            status = 1;
    }
    if ((std::fflush(stderr) != 0 || std::ferror(stderr)) && status == 0)
        status = 1;
    return status;
}

// For the tests of the careful save, each naming a step of it ("created", "written",
// "flushed", "renaming", "replaced"):
//  - TELVAR_CONVERT_TEST_INTERRUPT_AT: the run interrupts itself there as a user's Ctrl+C
//    or a kill would;
//  - TELVAR_CONVERT_TEST_HOLD_AT: the run says "holding at STEP" on standard error and
//    waits there until it is signalled or killed, or, with TELVAR_CONVERT_TEST_HOLD_UNTIL
//    naming a file, until that file exists (then it goes on);
//  - TELVAR_CONVERT_TEST_FAIL_AT: the step fails as if the system had refused it.
bool IsTestStep(const char* variable, const char* step)
{
    const char* wanted = std::getenv(variable);
    return wanted && std::strcmp(wanted, step) == 0;
}

bool AtTestStep(const char* step)
{
    if (IsTestStep("TELVAR_CONVERT_TEST_INTERRUPT_AT", step))
        InterruptAsTheUserWould();
    if (IsTestStep("TELVAR_CONVERT_TEST_HOLD_AT", step)) {
        std::fprintf(stderr, "holding at %s\n", step);
        std::fflush(stderr);
        const char* until = std::getenv("TELVAR_CONVERT_TEST_HOLD_UNTIL");
        if (!until)
            WaitForever();
        while (!FilePtr(std::fopen(until, "rb")))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !IsTestStep("TELVAR_CONVERT_TEST_FAIL_AT", step);
}

bool HasTestSteps()
{
    for (const char* variable :
         {"TELVAR_CONVERT_TEST_INTERRUPT_AT", "TELVAR_CONVERT_TEST_HOLD_AT", "TELVAR_CONVERT_TEST_FAIL_AT"})
        if (std::getenv(variable))
            return true;
    return false;
}

int Convert(int argc, char** argv)
{
    Options options;
    if (const std::optional<int> status = ParseArguments(argc, argv, options))
        return *status;

    std::unique_ptr<ITextEncoder> encoder;
    if (options.bUtf8) {
        const unsigned codePage = options.codePage.value_or(DefaultCodePage());
        encoder = OpenUtf8Encoder(codePage);
        if (!encoder)
            return UsageError("code page " + std::to_string(codePage) + " is not known to this system");
        if (!KeepsAscii(*encoder))
            return UsageError("code page " + std::to_string(codePage) +
                              " does not keep ASCII text as it is, as the files' structure needs");
    }
    RemoveTemporariesOnInterrupt();
    if (HasTestSteps())
        SetSaveStepHook(AtTestStep);
    if (options.batchFolder)
        return RunBatch({*options.batchFolder, options.outFolder.value_or(""), options.jobs.value_or(0), options.order,
                         options.bReport, options.bUtf8, encoder ? options.codePage.value_or(DefaultCodePage()) : 0});

    const std::string& outputFile = options.files[2];
    const bool bToStdout = outputFile == "-";
    // Standard output that carries the file, by "-" or by a name such as /dev/stdout,
    // carries nothing else.
    const bool bFileOnStdout = bToStdout || DescriptorNamedBy(outputFile) == 1;

    // The same commands, in the same order, as a user of the window runs them.
    CCliPlatform platform(std::deque<std::string>{options.files[0], options.files[1]}, outputFile);
    CConverter converter(platform);
    converter.SetOutputFormat(options.order);
    converter.KeepUnusedCoordinates(options.bReport);
    converter.SetTextEncoder(encoder.get());
    const auto run = [&](const std::string& file, const auto& step) { return RunJobStep(platform, file, step); };
    if (!run(options.files[0], [&] { converter.OnBrowseMeasure(); }) ||
        !run(options.files[1], [&] { converter.OnBrowseCoord(); }) ||
        !run(OutputName(outputFile), [&] { converter.OnBrowseOutput(); }))
        return 1;

    // The write of "开始转换"; there is no shell to open the file for a terminal user.
    WriteResult result;
    const bool bBuilt = run(OutputName(outputFile), [&] {
        if (bToStdout) {
            UseBinaryStdout();  // the file's CR LF, not a translation of it
            // Unbuffered: the text goes out in one write, and nothing of a failed one is left
            // to be tried again at the end.
            std::setvbuf(stdout, nullptr, _IONBF, 0);
            result = converter.WriteOutputStream(stdout);
        } else {
            result = converter.WriteOutputFile(outputFile);
        }
    });
    if (!bBuilt)
        return 1;
    if (!result.Ok()) {
        g_bStdoutFailureReported = bToStdout && result.status == WriteResult::kCannotWrite;
        // Invalid text stands in the measurement file; every other problem is the output's.
        platform.Report(result.status == WriteResult::kInvalidText ? options.files[0] : OutputName(outputFile),
                        result.Message(), result.reason);
        return 1;
    }

    const std::string summary = JobSummary(converter, OutputName(outputFile), options.bReport);
    std::FILE* const stream = bFileOnStdout ? stderr : stdout;
    std::fwrite(summary.data(), 1, summary.size(), stream);
    if (options.bReport) {
        const LoadResult listed = PrintUnusedCoordinates(converter.UnusedCoordinates(), stream);
        if (!listed.Ok()) {
            platform.Report(options.files[1], listed.Message(), listed.reason);
            return 1;
        }
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    // Before any file is opened: none may take the number of a closed standard stream.
    OpenClosedStandardDescriptors();
    return FinishStreams(Convert(argc, argv));
}
