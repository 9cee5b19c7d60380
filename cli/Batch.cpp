#include "Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "format/AsciiText.h"
#include "CliPlatform.h"
#include "Converter.h"
#include "Job.h"
#include "TextEncoding.h"
#include "os/Files.h"
#include "os/Folders.h"
#include "os/Save.h"
#include "os/Signals.h"
#include "os/Streams.h"

namespace {
constexpr size_t kNoJob = static_cast<size_t>(-1);

struct Job
{
    std::string name;  // of the measurement file, as listed: the jobs run and print in its order
    std::string raw;
    std::string xyz;
    std::string out;
    std::string refusal;   // the message of a job refused before it starts
    size_t after = kNoJob;  // a job whose output may be this one's file: it runs first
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

struct IdentityOrder
{
    bool operator()(const FileIdentity& a, const FileIdentity& b) const
    {
        return a.volume != b.volume ? a.volume < b.volume : a.index < b.index;
    }
};

// A file, or a name not taken in a folder (the file's identity, then the name).
struct PlaceOrder
{
    bool operator()(const std::pair<FileIdentity, std::string>& a, const std::pair<FileIdentity, std::string>& b) const
    {
        if (!(a.first == b.first))
            return IdentityOrder()(a.first, b.first);
        return a.second < b.second;
    }
};

// The files that no job of the run may write: every input listed, whichever job it belongs
// to, and every output already written. Told apart by identity, so that a link or a second
// name of a file (a hard link, another letter case) is the file itself.
class CRunFiles
{
public:
    void AddInput(const std::string& path)
    {
        if (const std::optional<FileIdentity> identity = IdentifyFile(path))
            m_inputs.emplace(*identity, path);
    }
    // The message refusing `out` as a job's output, or an empty one.
    std::string Conflict(const std::string& out) const
    {
        // A FIFO, a socket or a device would block the job or take the text elsewhere.
        if (KindOfFile(out) == FileKind::kOther)
            return "Not a regular file!";
        const std::optional<FileIdentity> identity = IdentifyFile(out);
        if (!identity)
            return std::string();
        if (const auto input = m_inputs.find(*identity); input != m_inputs.end())
            return "The save file is the input file " + PrintedName(input->second) + "!";
        std::string writer;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (const auto written = m_written.find(*identity); written != m_written.end())
                writer = written->second;
        }
        // Only while that job's output still names the file: another process that replaced
        // it freed the number, which the system may have given to this file since.
        if (!writer.empty() && IdentifyFile(writer) == identity)
            return "The save file is " + PrintedName(writer) + ", written by another job of this run!";
        return std::string();
    }
    void Written(const std::string& out)
    {
        if (const std::optional<FileIdentity> identity = IdentifyFile(out)) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_written.insert_or_assign(*identity, out);
        }
    }

private:
    std::map<FileIdentity, std::string, IdentityOrder> m_inputs;  // set before the jobs start
    mutable std::mutex m_mutex;                                    // guards m_written
    std::map<FileIdentity, std::string, IdentityOrder> m_written;
};

std::string Stem(const std::string& name)
{
    return name.substr(0, name.find_last_of('.'));
}

// The names of `entries` with the extension, by their stems as the system compares names.
std::map<std::string, std::vector<std::string>> ByStem(const std::vector<FolderEntry>& entries, const char* extension)
{
    std::map<std::string, std::vector<std::string>> names;
    for (const FolderEntry& entry : entries)
        if (entry.kind != FileKind::kFolder && HasExtension(entry.name, extension))
            names[NameKey(Stem(entry.name))].push_back(entry.name);
    for (auto& [stem, list] : names)
        std::sort(list.begin(), list.end());
    return names;
}

// "a.XYZ and a.xyz": the names that make a job ambiguous.
std::string BothNames(const std::vector<std::string>& names)
{
    std::string text = PrintedName(names[0]);
    for (size_t i = 1; i < names.size(); ++i)
        text += (i + 1 == names.size() ? " and " : ", ") + PrintedName(names[i]);
    return text;
}

// The jobs of the folder, in the order of their names, with the run's input files; nullopt,
// with the message printed, when a folder cannot be read.
std::optional<std::vector<Job>> FindJobs(const BatchOptions& options, CRunFiles& files)
{
    std::string reason;
    const bool bOutElsewhere = !options.outFolder.empty();
    const std::string& outFolder = bOutElsewhere ? options.outFolder : options.folder;
    const std::optional<std::vector<FolderEntry>> entries = ListFolder(options.folder, reason);
    std::optional<std::vector<FolderEntry>> outEntries;
    if (entries && bOutElsewhere)
        outEntries = IsFolder(outFolder, reason) ? ListFolder(outFolder, reason) : std::nullopt;
    if (!entries || (bOutElsewhere && !outEntries)) {
        const std::string& folder = entries ? options.outFolder : options.folder;
        std::fputs(MessageLine(folder, "Cannot open the folder!", reason).c_str(), stderr);
        return std::nullopt;
    }
    std::map<std::string, FileKind> kinds;
    for (const FolderEntry& entry : *entries)
        kinds.emplace(entry.name, entry.kind);
    const auto kindOf = [&](const std::string& name) { return kinds.at(name); };
    // Every input before any job starts: no job may write one, whichever job reads it.
    for (const FolderEntry& entry : *entries)
        if (entry.kind == FileKind::kRegular && (HasExtension(entry.name, ".raw") || HasExtension(entry.name, ".xyz")))
            files.AddInput(PathInFolder(options.folder, entry.name));

    const auto raws = ByStem(*entries, ".raw");
    const auto xyzs = ByStem(*entries, ".xyz");
    // The output's extension is the format's: NAME.txt, NAME.dxf, NAME.geojson, NAME.kml.
    const char* const extension = ExtensionOf(options.format.type);
    const auto outs = ByStem(bOutElsewhere ? *outEntries : *entries, extension);
    std::vector<Job> jobs;
    for (const auto& [stem, rawNames] : raws) {
        Job job;
        job.name = rawNames[0];
        job.raw = PathInFolder(options.folder, job.name);
        const auto xyz = xyzs.find(stem);
        const auto out = outs.find(stem);
        job.out = PathInFolder(outFolder, out != outs.end() ? out->second[0] : Stem(job.name) + extension);
        if (xyz != xyzs.end())
            job.xyz = PathInFolder(options.folder, xyz->second[0]);
        if (rawNames.size() > 1)
            job.refusal = MessageLine(job.raw, "Measurement files of one name: " + BothNames(rawNames) + "!");
        else if (kindOf(job.name) == FileKind::kOther)
            job.refusal = MessageLine(job.raw, "Not a regular file!");
        else if (xyz == xyzs.end())
            job.refusal =
                MessageLine(job.raw, "No coordinate file " + PrintedName(Stem(job.name) + ".xyz") + " beside it!");
        else if (xyz->second.size() > 1)
            job.refusal = MessageLine(job.raw, "Coordinate files of its name: " + BothNames(xyz->second) + "!");
        else if (kindOf(xyz->second[0]) == FileKind::kOther)
            job.refusal = MessageLine(job.xyz, "Not a regular file!");
        else if (out != outs.end() && out->second.size() > 1)
            job.refusal = MessageLine(job.raw, "Save files of its name: " + BothNames(out->second) + "!");
        jobs.push_back(std::move(job));
    }
    std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.name < b.name; });

    // Outputs that may be one file run one after the other, so that the later one sees the
    // earlier one's file: names equal but for letter case (a folder that ignores it, such as
    // a FAT memory stick), and files already there under two names (links).
    // A name not taken counts as the place its file would be made in, so that a link to it
    // (which names no file yet) is the name itself.
    std::map<std::string, size_t> lastByName;
    std::map<std::pair<FileIdentity, std::string>, size_t, PlaceOrder> lastByFile;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const std::string folded = AsciiLower(jobs[i].out);
        if (const auto earlier = lastByName.find(folded); earlier != lastByName.end())
            jobs[i].after = earlier->second;
        lastByName[folded] = i;
        std::optional<std::pair<FileIdentity, std::string>> place;
        if (const std::optional<FileIdentity> identity = IdentifyFile(jobs[i].out))
            place.emplace(*identity, std::string());
        else if (const std::optional<NewFilePlace> newFile = PlaceOfNewFile(jobs[i].out))
            place.emplace(newFile->folder, newFile->name);
        if (place) {
            if (const auto earlier = lastByFile.find(*place); earlier != lastByFile.end())
                jobs[i].after = std::max(jobs[i].after == kNoJob ? 0 : jobs[i].after, earlier->second);
            lastByFile[*place] = i;
        }
    }
    return jobs;
}

// One job of the run: a single job's, after the checks of the folder's names, with the
// run's own files refused as its output.
JobOutcome RunBatchJob(const Job& job, const BatchOptions& options, ITextEncoder* encoder, CRunFiles& files)
{
    JobOutcome outcome;
    if (!job.refusal.empty()) {
        outcome.messages = job.refusal;
        return outcome;
    }
    if (options.bUtf8 && !encoder) {
        // The code page was known when the run started; the system could not open another
        // converter for this thread (out of resources). Never written without conversion.
        outcome.messages =
            MessageLine(job.raw, "Cannot convert text from code page " + std::to_string(options.codePage) + "!");
        return outcome;
    }
    // Another job's input or output, by whatever name: refused before a byte is written.
    outcome = RunJob({job.raw, job.xyz, job.out}, {options.order, options.bReport, options.format, encoder},
                     [&](const std::string& out) { return files.Conflict(out); });
    if (outcome.bWritten)
        files.Written(job.out);
    return outcome;
}

// The default width: one job per processor, up to this many. More jobs at once saved no
// time, on a memory file system or a disk, idle or half busy, and took more processor time:
// their saves wait for one another on the output folder's lock (the temporaries' creates
// and renames), and small jobs are soon done (bench/width.py).
constexpr unsigned kMostDefaultJobs = 8;

// How long finished jobs wait for others to share their folder's flush: at most this many
// flushes a second of a folder that fills quickly, and lines printed soon enough.
constexpr std::chrono::milliseconds kGroupWindow{50};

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
    CBatchRun(const BatchOptions& options, std::vector<Job> jobs, CRunFiles& files)
        : m_options(options),
          m_jobs(std::move(jobs)),
          m_files(files),
          m_results(m_jobs.size()),
          m_bDone(m_jobs.size(), false)
    {
    }

    int Run()
    {
        const size_t total = m_jobs.size();
        unsigned threads = m_options.threads ? m_options.threads
                                             : std::min(std::thread::hardware_concurrency(), kMostDefaultJobs);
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
        bool bReportFailed = false;  // a written job whose unused lines could not be listed
        auto lastFlush = std::chrono::steady_clock::now();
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
            // A group commit: jobs that finish within kGroupWindow of the last flush wait for
            // the next one, so that one flush of the folders covers them all.
            if (printed < total && m_bDone[printed] && m_nFinished != nWorkers)
                m_changed.wait_until(lock, lastFlush + kGroupWindow, [&] { return m_nFinished == nWorkers; });
            // Results in the jobs' order, whichever finished first.
            std::vector<JobOutcome> ready;
            while (printed < total && m_bDone[printed])
                ready.push_back(std::move(m_results[printed++]));
            const bool bAllFinished = m_nFinished == nWorkers;
            const size_t done = m_nDone;
            lock.unlock();
            // "written" is said only of files on disk with their names: the folders of every
            // file saved so far are flushed once for the whole round (a group commit).
            if (!ready.empty()) {
                SyncDeferredFolders();
                lastFlush = std::chrono::steady_clock::now();
            }
            tellStop();

            // The progress line makes room for lines printed on the terminal, and is shown
            // again after them; otherwise it changes at most ten times a second.
            bool bOnTerminal = false;
            for (const JobOutcome& result : ready)
                bOnTerminal = bOnTerminal || !result.messages.empty() || (bStdoutOnTerminal && result.bWritten);
            if (bOnTerminal)
                progress.Erase();
            for (JobOutcome& result : ready) {
                if (result.bWritten && !PrintJobSummary(result, m_options.bReport, stdout))
                    bReportFailed = true;
                PrintBytes(stderr, result.messages);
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

        SyncDeferredFolders();
        const size_t notStarted = total - printed;
        std::printf("%zu jobs: %zu written, %zu refused", total, written, printed - written);
        if (notStarted > 0)
            std::printf(", %zu not started", notStarted);
        std::printf("\n");
        if (g_bStopStarting)
            return 130;  // as a shell reports a run that Ctrl+C ended
        return written == total && !bReportFailed ? 0 : 1;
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
            if (const size_t after = m_jobs[index].after; after != kNoJob) {
                // Taken before this one, so under way or done.
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] { return m_bDone[after]; });
            }
            JobOutcome result = RunBatchJob(m_jobs[index], m_options, encoder.get(), m_files);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_results[index] = std::move(result);
            m_bDone[index] = true;
            ++m_nDone;
            m_changed.notify_all();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nFinished;
        m_changed.notify_all();
    }

    const BatchOptions& m_options;
    const std::vector<Job> m_jobs;
    CRunFiles& m_files;
    std::atomic<size_t> m_nNext{0};
    std::mutex m_mutex;  // guards what follows
    std::condition_variable m_changed;
    std::vector<JobOutcome> m_results;
    std::vector<bool> m_bDone;
    size_t m_nDone = 0;
    size_t m_nFinished = 0;  // worker threads that took their last job
};
}  // namespace

int RunBatch(const BatchOptions& options)
{
    CRunFiles files;
    std::optional<std::vector<Job>> jobs = FindJobs(options, files);
    if (!jobs)
        return 1;
    // Ctrl+C lets the jobs under way finish; a second one, or any other signal, ends the run
    // at once, with no temporary file left.
    SetInterruptFilter(StopStartingJobs);
    // Every file is flushed as it is written, its folder before the job is said written.
    DeferFolderSync(true);
    return CBatchRun(options, std::move(*jobs), files).Run();
}
