// telvar-convert: the conversion of the Telvar window, run from the command line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <getopt.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "Batch.h"
#include "CliPlatform.h"
#include "ColumnOrders.h"
#include "Converter.h"
#include "Job.h"
#include "os/Files.h"
#include "os/Save.h"
#include "os/Signals.h"
#include "os/Streams.h"
#include "write/PointFormats.h"
#include "TelvarVersion.h"
#include "TextEncoding.h"

namespace {
constexpr const char* kUsage =
    "usage: telvar-convert [OPTIONS] MEASURE_FILE COORD_FILE OUTPUT_FILE\n"
    "       telvar-convert [OPTIONS] --batch FOLDER [--out FOLDER] [--jobs N]\n"
    "  Matches the points of MEASURE_FILE (.raw) with the coordinates of COORD_FILE (.xyz)\n"
    "  and writes one line per point to OUTPUT_FILE, or to standard output when it is \"-\"\n"
    "  (the summary then goes to standard error). An input file is never replaced.\n"
    "{orders}"  // the column orders
    "  --report       after the summary, list the points written without coordinates and\n"
    "                 the coordinate lines that matched no point, with their line numbers,\n"
    "                 then the pairs of them whose names are one typing slip apart:\n"
    "                   14 points written to job.txt, 1 without coordinates\n"
    "                   no coordinates: 105 (measurement line 26)\n"
    "                   unused coordinates: 1O5 (coordinate line 10)\n"
    "                   likely slip: 1O5 (coordinate line 10) for 105 (measurement line 26)\n"
    "  --utf8         write names and codes in UTF-8, after a byte-order mark\n"
    "  --codepage N   with --utf8 or --format {coded}: the code page of the\n"
    "                 input text (default: the system's ANSI code page on Windows, 936\n"
    "                 (GBK) elsewhere); one that keeps ASCII as it is, so not EBCDIC or UTF-16\n"
    "  --format F     the kind of OUTPUT_FILE, from the same points as the text file; without\n"
    "                 it, the kind that OUTPUT_FILE's extension names ({extensions}),\n"
    "                 else txt, as the window writes it (--batch: txt):\n"
    "{types}"  // one entry per output type
    "  --crs EPSG:N   with {lonlat}: the job's coordinate system, X the northing\n"
    "                 (\"epsg:\" in any case, leading zeros or none):\n"
    "                   CGCS2000 3-degree zone Z (central meridian 3Z degrees east):\n"
    "                     EPSG:({crs4513}+Z) when the easting starts with Z, as 39502316.774\n"
    "                     EPSG:({crs4534}+Z) when it does not, as 502316.774\n"
    "                   CGCS2000 6-degree zone Z (central meridian 6Z-3 degrees east):\n"
    "                     EPSG:({crs4491}+Z) with Z in the easting, EPSG:({crs4502}+Z) without\n"
    "                   WGS 84 UTM zone Z: EPSG:({crs32601}+Z) north, EPSG:({crs32701}+Z) south\n"
    "                 so 3-degree zone 39 (117 degrees east) is EPSG:4527 with 39 in the\n"
    "                 easting, EPSG:4548 without. A point more than 500 km from the\n"
    "                 central meridian refuses the job: the code is not the job's.\n"
    "  --batch FOLDER converts every job of FOLDER, each NAME.raw with the NAME.xyz beside it,\n"
    "                 into NAME.txt (or {extensions}) beside them, several jobs at\n"
    "                 once; prints a line per job in the order of their names, then how\n"
    "                 many were written and refused\n"
    "  --out FOLDER   with --batch: writes the NAME.txt files (or others) into FOLDER instead\n"
    "  --jobs N       with --batch: converts N jobs at once (default: one per processor,\n"
    "                 at most 8)\n"
    "  --version      print the version and exit\n"
    "  -h, --help     print this help and exit\n"
    "  An existing OUTPUT_FILE keeps its permissions, owner and attributes (written in place\n"
    "  where a new file could not keep them); a link is followed, a device or pipe written\n"
    "  to, /dev/stdout or /dev/fd/N written to that descriptor; a file without write\n"
    "  permission is refused.\n"
    "  Exit status: 0 written; 1 an input was refused, the output could not be written (then\n"
    "  nothing is written), or standard output or error failed; 2 usage error. With --batch:\n"
    "  0 every job written, 1 any refused or not written (the others are written), 130\n"
    "  interrupted by Ctrl+C (the jobs under way finish, no other starts).\n"
    "  Examples, with GDAL's command that reads each file back:\n"
    "    telvar-convert job.raw job.xyz job.txt\n"
    "    telvar-convert job.raw job.xyz job.dxf                           ogrinfo -al job.dxf\n"
    "    telvar-convert --format geojson --crs EPSG:4548 job.raw job.xyz job.geojson\n"
    "                                                                     ogrinfo -al job.geojson\n"
    "    telvar-convert --format kml --crs EPSG:4548 job.raw job.xyz job.kml\n"
    "                                                                     ogrinfo -al job.kml\n"
    "    telvar-convert --format dxf --batch jobs --out drawings\n";

struct Options
{
    int order = 0;
    bool bOrderGiven = false;
    FileFormat format;
    bool bFormatGiven = false;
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
    std::fprintf(stderr, "telvar-convert: %s\nTry 'telvar-convert --help' for more information.\n", problem.c_str());
    return 2;
}

// The orders' numbers as a sentence says them: "0, 1, 2 or 3".
std::string OrderNumbersText()
{
    std::string text = "0";
    for (int i = 1; i < kColumnOrderCount; ++i)
        text += (i + 1 == kColumnOrderCount ? " or " : ", ") + std::to_string(i);
    return text;
}

// The output types as the checks and the help name them.
bool IsTextType(const OutputType& type) { return type.encoding == OutputEncoding::kChosen; }
bool IsCodedType(const OutputType& type) { return !IsTextType(type); }
bool IsLonLatType(const OutputType& type) { return type.bNeedsCrs; }

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The help, with the column orders spelled from their table, two to a line, and the output
// types and coordinate system families from theirs.
std::string UsageText()
{
    std::vector<std::string> entries;
    for (int i = 0; i < kColumnOrderCount; ++i)
        entries.push_back(std::to_string(i) + " " + ColumnOrderText(kColumnOrders[i]) + (i == 0 ? " (default)" : ""));
    size_t width = 0;
    for (size_t i = 0; i < entries.size(); i += 2)
        width = std::max(width, entries[i].size());
    const std::string head = "  --order N      column order: ";
    std::string orders;
    for (size_t i = 0; i < entries.size(); i += 2) {
        orders += i == 0 ? head : std::string(head.size(), ' ');
        orders += entries[i];
        if (i + 1 < entries.size())
            orders += std::string(width + 2 - entries[i].size(), ' ') + entries[i + 1];
        orders += '\n';
    }
    // Each type's name in a column of 8, its lines of help beside it.
    const std::string indent(17, ' ');
    std::string types;
    for (const OutputType& type : kOutputTypes) {
        std::string name = type.name;
        name.resize(std::max<size_t>(name.size() + 1, 8), ' ');
        std::string help = type.help;
        ReplaceAll(help, "\n", "\n" + indent + std::string(name.size(), ' '));
        types += indent + name + help + '\n';
    }
    std::string usage = kUsage;
    ReplaceAll(usage, "{orders}", orders);
    ReplaceAll(usage, "{types}", types);
    ReplaceAll(usage, "{coded}", OutputTypeList(IsCodedType));
    ReplaceAll(usage, "{extensions}", OutputTypeList(IsCodedType, true));
    ReplaceAll(usage, "{lonlat}", OutputTypeList(IsLonLatType));
    // Each family's codes as the zone number plus the code before its first zone: {crsN}
    // stands for the family whose first code is N.
    for (const CrsFamily& family : kCrsFamilies)
        ReplaceAll(usage, "{crs" + std::to_string(family.firstCode) + "}",
                   std::to_string(family.firstCode - family.firstZone));
    return usage;
}

// The long options, parsed as GNU tools parse them (getopt_long): "--order 2" and
// "--order=2", unambiguous abbreviations, "--" ending the options, files anywhere.
enum OptionId
{
    kOptOrder = 256,
    kOptFormat,
    kOptCrs,
    kOptReport,
    kOptUtf8,
    kOptCodePage,
    kOptBatch,
    kOptOut,
    kOptJobs,
    kOptVersion,
};
const option kLongOptions[] = {
    {"order", required_argument, nullptr, kOptOrder},
    {"format", required_argument, nullptr, kOptFormat},
    {"crs", required_argument, nullptr, kOptCrs},
    {"report", no_argument, nullptr, kOptReport},
    {"utf8", no_argument, nullptr, kOptUtf8},
    {"codepage", required_argument, nullptr, kOptCodePage},
    {"batch", required_argument, nullptr, kOptBatch},
    {"out", required_argument, nullptr, kOptOut},
    {"jobs", required_argument, nullptr, kOptJobs},
    {"version", no_argument, nullptr, kOptVersion},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// What is wrong with the option `arg` that getopt_long refused, in this program's words
// (its own differ between C libraries and name the program by its path).
std::string OptionProblem(const std::string& arg)
{
    if (arg.rfind("--", 0) != 0)
        return "unknown option " + arg;
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    std::vector<const option*> matches;
    for (const option* o = kLongOptions; o->name; ++o) {
        if (name == o->name) {
            matches = {o};
            break;
        }
        if (!name.empty() && std::strncmp(o->name, name.c_str(), name.size()) == 0)
            matches.push_back(o);
    }
    if (matches.empty())
        return "unknown option " + arg.substr(0, equals);
    if (matches.size() > 1) {
        std::string problem = "option --" + name + " is ambiguous: it may be";
        for (size_t i = 0; i < matches.size(); ++i)
            problem += std::string(i == 0 ? " --" : i + 1 == matches.size() ? " or --" : ", --") + matches[i]->name;
        return problem;
    }
    const std::string whole = std::string("--") + matches[0]->name;
    return matches[0]->has_arg == no_argument ? whole + " takes no value" : whole + " needs a value";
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
    opterr = 0;  // problems are told in this program's words, one line each
    int id;
    while ((id = getopt_long(argc, argv, ":h", kLongOptions, nullptr)) != -1) {
        const char* const value = optarg;
        switch (id) {
        case 'h': {
            // In one piece, though longer than a stream's usual buffer: a failure to write
            // it then shows, with its reason, in the flush at the end.
            static char buffer[16384];
            static_assert(sizeof buffer > std::char_traits<char>::length(kUsage) + 80 * kColumnOrderCount + 240 * kOutputTypeCount,
                          "the help fits the buffer");
            std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
            std::fputs(UsageText().c_str(), stdout);
            return 0;
        }
        case kOptVersion:
            std::puts("telvar-convert " TELVAR_VERSION_TEXT);
            return 0;
        case kOptOrder:
            if (std::strlen(value) != 1 || value[0] < '0' || value[0] >= '0' + kColumnOrderCount)
                return UsageError("--order takes " + OrderNumbersText());
            options.order = value[0] - '0';
            options.bOrderGiven = true;
            break;
        case kOptFormat: {
            const std::optional<OutputFileType> type = ParseFileType(value);
            if (!type)
                return UsageError("--format takes " + OutputTypeList([](const OutputType&) { return true; }));
            options.format.type = *type;
            options.bFormatGiven = true;
            break;
        }
        case kOptCrs:
            options.format.crs = ParseCrs(value);
            if (!options.format.crs)
                return UsageError(std::string("--crs \"") + value + "\" is not supported; it takes " + SupportedCrsText());
            break;
        case kOptReport:
            options.bReport = true;
            break;
        case kOptUtf8:
            options.bUtf8 = true;
            break;
        case kOptCodePage:
            options.codePage = ParseNumber(value, 0xFFFF);
            if (!options.codePage)
                return UsageError("--codepage takes a code page number, such as 936 or 1252");
            break;
        case kOptBatch:
            if (!*value)
                return UsageError("--batch needs a folder");
            options.batchFolder = value;
            break;
        case kOptOut:
            if (!*value)
                return UsageError("--out needs a folder");
            options.outFolder = value;
            break;
        case kOptJobs:
            options.jobs = ParseNumber(value, kMostJobsAtOnce);
            if (!options.jobs)
                return UsageError("--jobs takes a number from 1 to " + std::to_string(kMostJobsAtOnce));
            break;
        default:  // ':' a value missing, '?' an option unknown, ambiguous or given a value
            // A letter of a group such as "-ab": the group may go on, argv then names it still.
            if (optopt > 0 && optopt < 256)
                return UsageError(std::string("unknown option -") + static_cast<char>(optopt));
            return UsageError(OptionProblem(argv[optind - 1]));
        }
    }
    for (int i = optind; i < argc; ++i)
        options.files.emplace_back(argv[i]);
    if (options.batchFolder) {
        if (!options.files.empty())
            return UsageError("--batch takes a folder and no files");
    } else if (options.outFolder || options.jobs) {
        return UsageError(std::string(options.outFolder ? "--out" : "--jobs") + " goes with --batch");
    } else if (options.files.size() != 3) {
        return UsageError("expected three files");
    }
    // Without --format, a single job writes what its output's name says, as the window
    // does: a drawing into job.dxf, never text. A batch names its outputs by --format.
    if (!options.bFormatGiven && !options.batchFolder)
        options.format.type = FileTypeOfName(options.files[2]).value_or(OutputFileType::kText);
    const OutputFileType type = options.format.type;
    const OutputType& facts = OutputTypeOf(type);
    const bool bLonLat = facts.bNeedsCrs;
    const bool bText = IsTextType(facts);
    // Told when the type came from the name, so that the user sees why.
    const std::string typeGiven = options.bFormatGiven || bText
                                      ? std::string("--format ") + FileTypeName(type)
                                      : std::string("an output named ") + ExtensionOf(type);
    if (options.codePage && !options.bUtf8 && bText)
        return UsageError("--codepage goes with --utf8 or --format " + OutputTypeList(IsCodedType));
    if (!bText && (options.bUtf8 || options.bOrderGiven))
        return UsageError(std::string(options.bUtf8 ? "--utf8" : "--order") + " goes with --format txt" +
                          (options.bFormatGiven ? "" : " (" + typeGiven + " is written as " + FileTypeName(type) + ")"));
    if (bLonLat && !options.format.crs)
        return UsageError(typeGiven + " needs the job's coordinate system: --crs EPSG:N, with N one of " +
                          SupportedCrsText());
    if (!bLonLat && options.format.crs)
        return UsageError("--crs goes with --format " + OutputTypeList(IsLonLatType));
    if (facts.encoding == OutputEncoding::kCodePage) {
        options.format.codePage = options.codePage.value_or(DefaultCodePage());
        if (!IsDxfCodePage(options.format.codePage))
            return UsageError("code page " + std::to_string(options.format.codePage) +
                              " cannot be named in a DXF file; give --codepage with a Windows ANSI code page "
                              "(874, 932, 936, 949, 950, 1250 to 1258)");
    }
    // GeoJSON and KML are UTF-8: names and codes are converted as --utf8 converts them. A
    // drawing keeps their bytes, checked by the same converter: text that is not valid in its
    // code page would let a lead byte take a control byte into a character of its own.
    if (!bText)
        options.bUtf8 = true;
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
    if (options.batchFolder)
        return RunBatch({*options.batchFolder, options.outFolder.value_or(""), options.jobs.value_or(0), options.order,
                         options.bReport, options.bUtf8, encoder ? options.codePage.value_or(DefaultCodePage()) : 0,
                         options.format});

    const std::string& outputFile = options.files[2];
    // Standard output that carries the file, by "-" or by a name such as /dev/stdout,
    // carries nothing else.
    const bool bFileOnStdout = outputFile == "-" || DescriptorNamedBy(outputFile) == 1;
    JobOutcome outcome = RunJob({options.files[0], options.files[1], outputFile},
                                {options.order, options.bReport, options.format, encoder.get()});
    g_bStdoutFailureReported = outcome.bStdoutFailed;
    const bool bOk = outcome.bWritten && PrintJobSummary(outcome, options.bReport, bFileOnStdout ? stderr : stdout);
    std::fwrite(outcome.messages.data(), 1, outcome.messages.size(), stderr);
    return bOk ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv)
{
    // Before any file is opened: none may take the number of a closed standard stream.
    OpenClosedStandardDescriptors();
    return FinishStreams(Convert(argc, argv));
}
