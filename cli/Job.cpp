#include "Job.h"

#include <deque>
#include <memory>
#include <new>

#include "CliPlatform.h"
#include "Converter.h"
#include "Messages.h"
#include "read/NumberText.h"
#include "read/Slips.h"
#include "os/Streams.h"

namespace {
void AppendName(std::string& out, const char* what, std::string_view name, const char* file, long line)
{
    out += what;
    out += name;  // as in the file, whatever its bytes
    out += " (";
    out += file;
    out += " line ";
    AppendInteger(out, line);
    out += ")\n";
}

// The lines for the last write of `converter` to the output that messages call `outputName`:
// the summary and, with the report, the points without coordinates.
std::string JobSummary(const CConverter& converter, const std::string& outputName, bool bReport)
{
    const WriteSummary& summary = converter.LastWrite();
    std::string out = std::to_string(summary.nWritten) + " points written to " + PrintedName(outputName) + ", " +
                      std::to_string(summary.WithoutCoords()) + " without coordinates\n";
    if (!bReport)
        return out;
    for (const int slot : summary.slotsWithoutCoords)
        AppendName(out, "no coordinates: ", converter.m_records[static_cast<size_t>(slot)].m_strName, "measurement",
                   converter.MeasureLine(slot));
    return out;
}
}  // namespace

JobOutcome RunJob(const JobFiles& files, const JobOptions& options, const OutputCheck& check)
{
    JobOutcome outcome;
    const bool bToStdout = files.out == "-";
    const std::string outName = OutputName(files.out);
    CCliPlatform platform(std::deque<std::string>{files.raw, files.xyz}, files.out);
    platform.KeepMessagesIn(&outcome.messages);
    // One step of the job; false once the job has failed.
    const auto run = [&](const std::string& file, const auto& step) {
        try {
            step();
        } catch (const std::bad_alloc&) {
            platform.Report(file, kMsgOutOfMemory);
        }
        return !platform.Failed();
    };
    // The same commands, in the same order, as a user of the window runs them. The record
    // table is large for a thread's stack.
    std::unique_ptr<CConverter> converter;
    if (!run(files.raw,
             [&] {
                 converter = std::make_unique<CConverter>(platform);
                 converter->SetColumnOrder(options.order);
                 converter->SetFileFormat(options.format);
                 converter->KeepUnusedCoordinates(options.bReport);
                 converter->SetTextEncoder(options.pEncoder);
                 converter->OnBrowseMeasure();
             }) ||
        !run(files.xyz, [&] { converter->OnBrowseCoord(); }) || !run(outName, [&] { converter->OnBrowseOutput(); }))
        return outcome;
    if (check) {
        if (const std::string refusal = check(files.out); !refusal.empty()) {
            platform.Report(outName, refusal);
            return outcome;
        }
    }

    // The write of "开始转换"; there is no shell to open the file for a terminal user.
    WriteResult written;
    const bool bBuilt = run(outName, [&] {
        if (bToStdout) {
            UseBinaryStdout();  // the file's CR LF, not a translation of it
            // Unbuffered: the text goes out in one write, and nothing of a failed one is left
            // to be tried again at the end.
            std::setvbuf(stdout, nullptr, _IONBF, 0);
            written = converter->WriteOutputStream(stdout);
        } else {
            written = converter->WriteOutputFile(files.out);
        }
    });
    if (!bBuilt)
        return outcome;
    if (!written.Ok()) {
        outcome.bStdoutFailed = bToStdout && written.status == WriteResult::kCannotWrite;
        // Invalid text and a point outside the zone stand in the measurement file; every other
        // problem is the output's.
        const bool bInMeasurement =
            written.status == WriteResult::kInvalidText || written.status == WriteResult::kOutsideZone;
        platform.Report(bInMeasurement ? files.raw : outName, written.Message(), written.reason);
        return outcome;
    }
    outcome.bWritten = true;
    outcome.summary = JobSummary(*converter, outName, options.bReport);
    outcome.xyz = files.xyz;
    outcome.unused = converter->UnusedCoordinates();
    if (options.bReport) {
        for (const int slot : converter->LastWrite().slotsWithoutCoords)
            outcome.withoutCoords.emplace_back(converter->m_records[static_cast<size_t>(slot)].m_strName,
                                               converter->MeasureLine(slot));
        outcome.codePage = options.format.codePage;
    }
    return outcome;
}

bool PrintJobSummary(JobOutcome& outcome, bool bReport, std::FILE* out)
{
    std::fwrite(outcome.summary.data(), 1, outcome.summary.size(), out);
    if (!bReport)
        return true;
    // A million lines may come: written in blocks, not a call of the C library each.
    constexpr size_t kBlock = size_t{1} << 16;
    std::string block;
    block.reserve(kBlock + 4096);
    // The slips are looked for in the same pass over the file as the list.
    CSlipSearch slips(outcome.withoutCoords, outcome.codePage);
    const LoadResult listed = outcome.unused.ForEach([&](std::string_view name, long number) {
        AppendName(block, "unused coordinates: ", name, "coordinate", number);
        slips.Look(name, number);
        if (block.size() >= kBlock) {
            std::fwrite(block.data(), 1, block.size(), out);
            block.clear();
        }
    });
    for (const Slip& slip : slips.Slips()) {
        AppendName(block, "likely slip: ", slip.unusedName, "coordinate", slip.coordinateLine);
        block.pop_back();  // the line goes on with the point it was probably meant for
        AppendName(block, " for ", slip.pointName, "measurement", slip.measurementLine);
        if (block.size() >= kBlock) {
            std::fwrite(block.data(), 1, block.size(), out);
            block.clear();
        }
    }
    std::fwrite(block.data(), 1, block.size(), out);
    if (listed.Ok())
        return true;
    outcome.messages += MessageLine(outcome.xyz, listed.Message(), listed.reason);
    return false;
}
