#include "Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "CliPlatform.h"
#include "Converter.h"
#include "JobSummary.h"
#include "os/FileSystem.h"
#include "TextEncoding.h"
#include "os/FileSystem.h"

namespace {
struct Job
{
    std::string name;  // of the measurement file, as listed: the jobs run and print in its order
    std::string raw;
    std::string xyz;  // empty when there is no coordinate file beside the measurement file
    std::string xyzName;
    std::string out;
};

struct JobResult
{
    std::string out;  // for standard output: the summary and the report
    std::string err;  // the messages, each naming its file
    bool bWritten = false;
};

// Set by the user's first interrupt: no job starts after it, the ones under way finish.
std::atomic<bool> g_bStopStarting{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the interrupt sets the flag from a signal handler");

// The interrupt filter: the first Ctrl+C stops the run gently, a second one ends it at once.
bool StopStartingJobs()
{
    return !g_bStopStarting.exchange(true);
}

void PrintBytes(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

// The jobs of the folder, in the order of their names; nullopt, with the message printed,
// when a folder cannot be read.
std::optional<std::vector<Job>> FindJobs(const BatchOptions& options)
{
    std::string reason;
    const std::string& outFolder = options.outFolder.empty() ? options.folder : options.outFolder;
    std::optional<std::vector<FolderEntry>> entries = ListFolder(options.folder, reason);
    if (!entries || (!options.outFolder.empty() && !IsFolder(options.outFolder, reason))) {
        const std::string& folder = entries ? options.outFolder : options.folder;
        std::fprintf(stderr, "telvar-convert: %s: Cannot open the folder! (%s)\n", folder.c_str(), reason.c_str());
        return std::nullopt;
    }
    std::vector<Job> jobs;
    for (const FolderEntry& entry : *entries) {
        if (entry.bFolder || !HasExtension(entry.name, ".raw"))
            continue;
        const std::string stem = entry.name.substr(0, entry.name.size() - 4);
        Job job;
        job.name = entry.name;
        job.raw = PathInFolder(options.folder, entry.name);
        const std::optional<std::string> xyz = FindFileInFolder(options.folder, stem + ".xyz");
        job.xyzName = xyz.value_or(stem + ".xyz");
        if (xyz)
            job.xyz = PathInFolder(options.folder, *xyz);
        job.out = PathInFolder(outFolder, stem + ExtensionOf(options.format.type));
        jobs.push_back(std::move(job));
    }
    std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.name < b.name; });
    return jobs;
}

// One job, with the commands and checks of a single job and its messages.
JobResult RunJob(const Job& job, const BatchOptions& options, ITextEncoder* encoder)
{
    JobResult result;
    if (job.xyz.empty()) {
        result.err = "telvar-convert: " + job.raw + ": No coordinate file " + job.xyzName + " beside it!\n";
        return result;
    }
    if (options.bUtf8 && !encoder) {
        // The code page was known when the run started; the system could not open another
        // converter for this thread (out of resources). Never written without conversion.
        result.err = "telvar-convert: " + job.raw + ": Cannot convert text from code page " +
                     std::to_string(options.codePage) + "!\n";
        return result;
    }
    CCliPlatform platform(std::deque<std::string>{job.raw, job.xyz}, job.out);
    platform.KeepMessagesIn(&result.err);
    std::unique_ptr<CConverter> converter;
    WriteResult written;
    const auto run = [&](const std::string& file, const auto& step) { return RunJobStep(platform, file, step); };
    if (!run(job.raw,
             [&] {
                 // The record table is large for a thread's stack.
                 converter = std::make_unique<CConverter>(platform);
                 converter->SetOutputFormat(options.order);
                 converter->SetFileFormat(options.format);
                 converter->KeepUnusedCoordinates(options.bReport);
                 converter->SetTextEncoder(encoder);
                 converter->OnBrowseMeasure();
             }) ||
        !run(job.xyz, [&] { converter->OnBrowseCoord(); }) || !run(job.out, [&] { converter->OnBrowseOutput(); }) ||
        !run(job.out, [&] { written = converter->WriteOutputFile(job.out); }))
        return result;
    if (!written.Ok()) {
        // Invalid text and a point outside the zone stand in the measurement file; every other
        // problem is the output's.
        platform.Report((written.status == WriteResult::kInvalidText || written.status == WriteResult::kOutsideZone)
                            ? job.raw
                            : job.out,
                        written.Message(), written.reason);
        return result;
    }
    result.out = JobSummary(*converter, job.out, options.bReport);
    result.bWritten = true;
    return result;
}

// "12 of 1000 jobs done" on a terminal's last line, rubbed out before anything else is
// printed there and at the end.
class CProgress
{
public:
    explicit CProgress(bool bShown) : m_bShown(bShown) {}

    void Show(size_t done, size_t total)
    {
        if (!m_bShown)
            return;
        // Written over the line shown, without rubbing it out first: no flicker.
        const std::string line =
            "telvar-convert: " + std::to_string(done) + " of " + std::to_string(total) + " jobs done";
        std::fprintf(stderr, "\r%s%*s", line.c_str(),
                     static_cast<int>(m_nWidth > line.size() ? m_nWidth - line.size() : 0), "");
        std::fflush(stderr);
        m_nWidth = std::max(m_nWidth, line.size());
    }
    void Erase()
    {
        if (!m_bShown || m_nWidth == 0)
            return;
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(m_nWidth), "");
        std::fflush(stderr);
        m_nWidth = 0;
    }

private:
    bool m_bShown;
    size_t m_nWidth = 0;  // of the line shown, 0 when none is
};

// The jobs shared by the worker threads: each takes the next job not started, and leaves its
// result for the main thread, which prints the results in the jobs' order.
class CBatchRun
{
public:
    CBatchRun(const BatchOptions& options, std::vector<Job> jobs)
        : m_options(options), m_jobs(std::move(jobs)), m_results(m_jobs.size()), m_bDone(m_jobs.size(), false)
    {
    }

    int Run()
    {
        const size_t total = m_jobs.size();
        unsigned threads = m_options.threads ? m_options.threads : std::thread::hardware_concurrency();
        threads = static_cast<unsigned>(std::clamp<size_t>(threads, 1, std::max<size_t>(total, 1)));
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < threads; ++i) {
            try {
                workers.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // the threads started do the work
            }
        }
        if (workers.empty())
            Work();
        const size_t nWorkers = std::max<size_t>(workers.size(), 1);

        CProgress progress(IsTerminal(stderr) && total > 0);
        const bool bStdoutOnTerminal = IsTerminal(stdout);
        size_t printed = 0;
        size_t written = 0;
        auto shown = std::chrono::steady_clock::now();
        progress.Show(0, total);
        bool bToldStop = false;
        const auto tellStop = [&] {
            // The user sees why the run goes on after Ctrl+C.
            if (g_bStopStarting && !bToldStop) {
                progress.Erase();
                std::fputs("telvar-convert: interrupted: no other job starts, the ones under way finish "
                           "(Ctrl+C again ends them at once)\n",
                           stderr);
                std::fflush(stderr);
                bToldStop = true;
            }
        };
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Awake now and then to see an interrupt, which no job tells.
            m_changed.wait_for(lock, std::chrono::milliseconds(100),
                               [&] { return m_nFinished == nWorkers || (printed < total && m_bDone[printed]); });
            // Results in the jobs' order, whichever finished first.
            std::vector<JobResult> ready;
            while (printed < total && m_bDone[printed])
                ready.push_back(std::move(m_results[printed++]));
            const bool bAllFinished = m_nFinished == nWorkers;
            const size_t done = m_nDone;
            lock.unlock();
            tellStop();

            // The progress line makes room for lines printed on the terminal, and is shown
            // again after them; otherwise it changes at most ten times a second.
            bool bOnTerminal = false;
            for (const JobResult& result : ready)
                bOnTerminal = bOnTerminal || !result.err.empty() || (bStdoutOnTerminal && !result.out.empty());
            if (bOnTerminal)
                progress.Erase();
            for (const JobResult& result : ready) {
                PrintBytes(stdout, result.out);
                PrintBytes(stderr, result.err);
                written += result.bWritten ? 1 : 0;
            }
            if (!ready.empty())
                std::fflush(stdout);
            const auto now = std::chrono::steady_clock::now();
            if (bOnTerminal || (!ready.empty() && now - shown >= std::chrono::milliseconds(100))) {
                progress.Show(done, total);
                shown = now;
            }
            if (bAllFinished && (printed == total || !m_bDone[printed]))
                break;
        }
        for (std::thread& worker : workers)
            worker.join();
        tellStop();
        progress.Erase();

        const size_t notStarted = total - printed;
        std::printf("%zu jobs: %zu written, %zu refused", total, written, printed - written);
        if (notStarted > 0)
            std::printf(", %zu not started", notStarted);
        std::printf("\n");
        if (g_bStopStarting)
            return 130;  // as a shell reports a run that Ctrl+C ended
        return written == total ? 0 : 1;
    }

private:
    void Work()
    {
        // An encoder keeps conversion state: one for each thread.
        const std::unique_ptr<ITextEncoder> encoder = m_options.bUtf8 ? OpenUtf8Encoder(m_options.codePage) : nullptr;
        for (;;) {
            if (g_bStopStarting)
                break;
            const size_t index = m_nNext.fetch_add(1);
            if (index >= m_jobs.size())
                break;
            JobResult result = RunJob(m_jobs[index], m_options, encoder.get());
            std::lock_guard<std::mutex> lock(m_mutex);
            m_results[index] = std::move(result);
            m_bDone[index] = true;
            ++m_nDone;
            m_changed.notify_one();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nFinished;
        m_changed.notify_one();
    }

    const BatchOptions& m_options;
    const std::vector<Job> m_jobs;
    std::atomic<size_t> m_nNext{0};
    std::mutex m_mutex;  // guards what follows
    std::condition_variable m_changed;
    std::vector<JobResult> m_results;
    std::vector<bool> m_bDone;
    size_t m_nDone = 0;
    size_t m_nFinished = 0;  // worker threads that took their last job
};
}  // namespace

int RunBatch(const BatchOptions& options)
{
    std::optional<std::vector<Job>> jobs = FindJobs(options);
    if (!jobs)
        return 1;
    // Ctrl+C lets the jobs under way finish; a second one, or any other signal, ends the run
    // at once, with no temporary file left.
    SetInterruptFilter(StopStartingJobs);
    // Every file is flushed as it is written, each folder once at the end.
    DeferFolderSync(true);
    const int status = CBatchRun(options, std::move(*jobs)).Run();
    SyncDeferredFolders();
    return status;
}
