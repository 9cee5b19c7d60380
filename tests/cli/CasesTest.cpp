// The command line as tables of cases: arguments in; bytes, messages and exit status out.
// Each case runs in a folder of its own, which is its current folder, with the inputs it
// names from the set the suite writes once.
#include <sstream>

#include "CliRun.h"
#include "ColumnOrders.h"
#include "geo/Crs.h"
#include "OutputTypeCases.h"

namespace {
using namespace telvar_test;

const std::string kSummary = "14 points written to standard output, 1 without coordinates\n";

// The example's expected text in column order 3 (name, Y, X, Z, code), from the one of
// order 0 (name, code, X, Y, Z): the same fields, moved.
std::string InOrder3(const std::string& order0)
{
    std::istringstream lines(order0);
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        line.pop_back();  // the CR
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, ',');)
            fields.push_back(field);
        fields.resize(5);
        text += fields[0] + "," + fields[3] + "," + fields[2] + "," + fields[4] + "," + fields[1] + "\r\n";
    }
    return text;
}

// The example job, every column order, a file or "-" (exactly the bytes the file would hold,
// CR LF included, the summary then on standard error), and --utf8 with its code pages.
TEST_F(Cli, ConversionsWriteTheirBytes)
{
    const std::string expected = ReadBytes(kExamples + "/job-expected.txt").value_or("<none>");
    const std::vector<std::string> example = {"{work}/job.raw", "{work}/job.xyz"};
    const std::vector<std::string> exampleFiles = {"job.raw", "job.xyz"};
    const auto withExample = [&](std::vector<std::string> options, const std::string& out) {
        options.insert(options.end(), example.begin(), example.end());
        options.push_back(out);
        return options;
    };
    std::vector<CliCase> cases = {
        CliCase("the example job")
            .Inputs(exampleFiles)
            .Args(withExample({}, "{work}/job.txt"))
            .Out(Lines("14 points written to {work}/job.txt, 1 without coordinates\n"))
            .Err(Bytes(""))
            .Writes("job.txt", expected),
    };
    for (const auto& [order, bytes] : {std::pair{"0", expected}, std::pair{"3", InOrder3(expected)}}) {
        cases.push_back(CliCase(std::string("the example job in order ") + order)
                            .Inputs(exampleFiles)
                            .Args(withExample({"--order", order}, "{work}/job.txt"))
                            .Writes("job.txt", bytes));
        cases.push_back(CliCase(std::string("the example job in order ") + order + " to standard output")
                            .Inputs(exampleFiles)
                            .Args(withExample({"--order", order}, "-"))
                            .Out(Bytes(bytes))
                            .Err(Lines(kSummary))
                            .NoFile("-"));
    }
    const char* lines[] = {"P,K,1.000,2.000,3.000\r\n", "P,1.000,2.000,3.000,K\r\n", "P,K,2.000,1.000,3.000\r\n",
                           "P,2.000,1.000,3.000,K\r\n"};
    static_assert(sizeof lines / sizeof lines[0] == kColumnOrderCount, "a line for each column order");
    for (int order = 0; order < kColumnOrderCount; ++order)
        cases.push_back(CliCase("--order chooses the columns")
                            .Inputs({"a.raw", "a.xyz"})
                            .Args({"--order", std::to_string(order), "{work}/a.raw", "{work}/a.xyz", "{work}/o.txt"})
                            .Writes("o.txt", lines[order]));

    // --utf8: names and codes converted, after a byte-order mark.
    const std::string bom = "\xEF\xBB\xBF";
    const struct
    {
        const char* what;
        std::vector<std::string> options;
        std::string name, code;          // in the measurement file
        std::string utf8Name, utf8Code;  // written
    } utf8[] = {
        {"GBK, the default",
         {},
         "\xBF\xD8\xD6\xC6\xB5\xE3",
         "\xB7\xBF\xBD\xC7",
         "\xE6\x8E\xA7\xE5\x88\xB6\xE7\x82\xB9",
         "\xE6\x88\xBF\xE8\xA7\x92"},
        {"GBK named", {"--codepage", "936"}, "\xB2\xE2\xC1\xBF", "P", "\xE6\xB5\x8B\xE9\x87\x8F", "P"},
        // GBK's user-defined areas as Windows takes them, to private-use characters, on
        // every build.
        {"GBK's user-defined areas", {}, "\xAA\xA1\xFE\xFE", "\xA1\x40", "\xEE\x80\x80\xEE\x93\x85", "\xEE\x93\x86"},
        {"Latin-1 text in code page 1252",
         {"--codepage", "1252"},
         "Caf\xE9",
         "\xDC"
         "ber",
         "Caf\xC3\xA9",
         "\xC3\x9C"
         "ber"},
    };
    for (const auto& u : utf8) {
        std::vector<std::string> args = {"--utf8"};
        args.insert(args.end(), u.options.begin(), u.options.end());
        args.insert(args.end(), {"{work}/u.raw", "{work}/u.xyz", "-"});
        cases.push_back(CliCase(std::string("--utf8: ") + u.what)
                            .File("u.raw", CrLf({"KRT-500 v3.0", "SS " + u.name + ",1.6," + u.code, "SS Q,1,"}))
                            .File("u.xyz", CrLf({"KRT-500 v3.0", u.name + ",1,2,3"}))
                            .Args(args)
                            .Out(Bytes(bom + CrLf({u.utf8Name + "," + u.utf8Code + ",1.000,2.000,3.000", "Q,,,,"}))));
    }
    // The code pages that keep ASCII as it is (the files' tags, commas and digits).
    for (const char* codePage : {"936", "1252", "65001"})
        cases.push_back(CliCase(std::string("--utf8 from code page ") + codePage)
                            .Inputs({"a.raw", "a.xyz"})
                            .Args({"--utf8", "--codepage", codePage, "{work}/a.raw", "{work}/a.xyz", "-"})
                            .Out(Bytes(bom + "P,K,1.000,2.000,3.000\r\n")));
    // Without --utf8 bytes that are not GBK are copied as they stand.
    cases.push_back(CliCase("text that is not GBK, without --utf8")
                        .Inputs({"not-gbk.raw", "a.xyz"})
                        .Args({"{work}/not-gbk.raw", "{work}/a.xyz", "-"})
                        .Out(Bytes(CrLf({"P,K,1.000,2.000,3.000", "Q\xB2,K,,,"}))));
    RunCases(cases);
}

// Options as GNU tools take them: "--order=2", unambiguous abbreviations, options after the
// files, "--" before a file whose name starts with a dash; each problem one line. Bare
// names, in the run's current folder.
TEST_F(Cli, OptionsAreParsedAsGnuToolsParseThem)
{
    const std::string order0 = "P,K,1.000,2.000,3.000\r\nQ,K,,,\r\n";
    const std::string order2 = "P,K,2.000,1.000,3.000\r\nQ,K,,,\r\n";
    const std::vector<std::string> inputs = {"pq.raw", "-pq.raw", "a.xyz"};
    std::vector<CliCase> cases = {
        CliCase("a value after =").Args({"--order=2", "pq.raw", "a.xyz", "out.txt"}).Writes("out.txt", order2),
        CliCase("an abbreviation").Args({"--ord", "2", "pq.raw", "a.xyz", "out.txt"}).Writes("out.txt", order2),
        CliCase("an option after the files")
            .Args({"pq.raw", "a.xyz", "out.txt", "--order", "2"})
            .Writes("out.txt", order2),
        CliCase("an abbreviated option without a value")
            .Args({"--rep", "pq.raw", "a.xyz", "out.txt"})
            .Out(Holding({"no coordinates: Q (measurement line 3)"}))
            .Writes("out.txt", order0),
        CliCase("-- before a name that starts with a dash")
            .Args({"--", "-pq.raw", "a.xyz", "out.txt"})
            .Writes("out.txt", order0),
        CliCase("an ambiguous abbreviation")
            .Args({"--o", "1", "pq.raw", "a.xyz", "out.txt"})
            .Usage("option --o is ambiguous: it may be --order or --out"),
        CliCase("a value for an option that takes none")
            .Args({"--report=yes", "pq.raw", "a.xyz", "out.txt"})
            .Usage("--report takes no value"),
        CliCase("an option at the end without its value")
            .Args({"pq.raw", "a.xyz", "out.txt", "--order"})
            .Usage("--order needs a value"),
        CliCase("an unknown option")
            .Args({"--verbose", "pq.raw", "a.xyz", "out.txt"})
            .Usage("unknown option --verbose"),
        CliCase("a name that starts with a dash, without --")
            .Args({"-pq.raw", "a.xyz", "out.txt"})
            .Usage("unknown option -p"),
        CliCase("--version").Args({"--version"}).Out(Lines("telvar-convert " TELVAR_VERSION "\n")),
        CliCase("--help describes every option")
            .Args({"--help"})
            .Out(Holding({"--order", "--report", "--utf8", "--codepage", "--format", "--crs", "EPSG:4548",
                          "ogrinfo -al job.dxf", "--batch", "--out", "--jobs", "--version", "--help", "\"-\""})),
    };
    // Every family of coordinate systems, as its codes' rule.
    std::vector<std::string> families;
    for (const CrsFamily& family : kCrsFamilies)
        families.push_back("EPSG:(" + std::to_string(family.firstCode - family.firstZone) + "+Z)");
    cases.push_back(CliCase("--help names every family of codes").Args({"--help"}).Out(Holding(families)));
    for (CliCase& c : cases)
        c.Inputs(inputs).NoFile("-");
    RunCases(cases);
}

// Usage errors, single job and batch: exit status 2, one line naming the problem, nothing
// written.
TEST_F(Cli, UsageErrorsExitWithTwo)
{
    const std::string supported = SupportedCrsText();
    // The types as the messages list them ("dxf, geojson or kml"), from the types' table.
    const auto names = [](bool (*pick)(const OutputType&)) {
        std::vector<std::string> picked;
        for (const OutputType& type : kOutputTypes)
            if (pick(type))
                picked.push_back(type.name);
        std::string text;
        for (size_t i = 0; i < picked.size(); ++i)
            text += (i == 0 ? "" : i + 1 == picked.size() ? " or " : ", ") + picked[i];
        return text;
    };
    const std::string every = names([](const OutputType&) { return true; });
    const std::string coded = names([](const OutputType& type) { return type.encoding != OutputEncoding::kChosen; });
    const std::string lonLat = names([](const OutputType& type) { return type.bNeedsCrs; });
    const std::string order = std::to_string(kColumnOrderCount);
    std::vector<CliCase> cases = {
        CliCase("no files").Args({}).Usage("expected three files"),
        CliCase("two files").Args({"a.raw", "b.xyz"}).Usage("expected three files"),
        CliCase("four files").Args({"a.raw", "b.xyz", "c.txt", "d.txt"}).Usage("expected three files"),
        CliCase("an order past the last")
            .Args({"--order", order, "a.raw", "b.xyz", "c.txt"})
            .Usage("--order takes 0, 1, 2 or 3"),
        CliCase("an order that is no number")
            .Args({"--order", "x", "a.raw", "b.xyz", "c.txt"})
            .Usage("--order takes 0, 1, 2 or 3"),
        CliCase("an order with a leading zero")
            .Args({"--order", "01", "a.raw", "b.xyz", "c.txt"})
            .Usage("--order takes 0, 1, 2 or 3"),
        CliCase("--order without its value")
            .Args({"a.raw", "b.xyz", "c.txt", "--order"})
            .Usage("--order needs a value"),
        CliCase("an unknown option").Args({"--verbose", "a.raw", "b.xyz", "c.txt"}).Usage("unknown option --verbose"),
        CliCase("no such code page")
            .Args({"--utf8", "--codepage", "12345", "a.raw", "b.xyz", "c.txt"})
            .Usage("code page 12345 is not known to this system"),
        CliCase("a code page that is no number")
            .Args({"--utf8", "--codepage", "x", "a.raw", "b.xyz", "c.txt"})
            .Usage("--codepage takes a code page number, such as 936 or 1252"),
        CliCase("a negative code page")
            .Args({"--utf8", "--codepage", "-936", "a.raw", "b.xyz", "c.txt"})
            .Usage("--codepage takes a code page number, such as 936 or 1252"),
        CliCase("--codepage without its value")
            .Args({"--utf8", "a.raw", "b.xyz", "c.txt", "--codepage"})
            .Usage("--codepage needs a value"),
        CliCase("a code page only matters with --utf8")
            .Args({"--codepage", "936", "a.raw", "b.xyz", "c.txt"})
            .Usage("--codepage goes with --utf8 or --format " + coded),

        // --format and --crs.
        CliCase("an unknown format")
            .Args({"--format", "pdf", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
            .Usage("--format takes " + every),
        CliCase("a format in capitals")
            .Args({"--format", "DXF", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
            .Usage("--format takes " + every),
        CliCase("GeoJSON without --crs")
            .Args({"--format", "geojson", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
            .Usage("--format geojson needs the job's coordinate system: --crs EPSG:N, with N one of " + supported),
        CliCase("KML without --crs")
            .Args({"--format", "kml", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
            .Usage("--format kml needs the job's coordinate system: --crs EPSG:N, with N one of " + supported),
        CliCase("the geographic CGCS2000")
            .Args({"--format", "geojson", "--crs", "EPSG:4490", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
            .Usage("--crs \"EPSG:4490\" is not supported; it takes " + supported),
        CliCase("UPS north, after the last UTM zone")
            .Args({"--format", "kml", "--crs", "EPSG:32661", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
            .Usage("--crs \"EPSG:32661\" is not supported; it takes " + supported),
        CliCase("WGS 84 longitude and latitude")
            .Args({"--format", "kml", "--crs", "EPSG:4326", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
            .Usage("--crs \"EPSG:4326\" is not supported; it takes " + supported),
        CliCase("a code with a space after it, quoted as given")
            .Args({"--format", "kml", "--crs", "EPSG:4548 ", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
            .Usage("--crs \"EPSG:4548 \" is not supported; it takes " + supported),
        CliCase("a code of another authority")
            .Args({"--format", "kml", "--crs", "ESRI:4548", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
            .Usage("--crs \"ESRI:4548\" is not supported; it takes " + supported),
        // Without --format the output's name says the type, as in the window.
        CliCase("an output named .geojson without --crs")
            .Args({"{work}/job.raw", "{work}/job.xyz", "{work}/c.geojson"})
            .NoFile("c.geojson")
            .Usage("an output named .geojson needs the job's coordinate system: --crs EPSG:N, with N one of " +
                   supported),
        CliCase("an output named .KML without --crs")
            .Args({"{work}/job.raw", "{work}/job.xyz", "{work}/c.KML"})
            .NoFile("c.KML")
            .Usage("an output named .kml needs the job's coordinate system: --crs EPSG:N, with N one of " + supported),
        CliCase("--utf8 with an output named .dxf")
            .Args({"--utf8", "{work}/job.raw", "{work}/job.xyz", "{work}/c.dxf"})
            .NoFile("c.dxf")
            .Usage("--utf8 goes with --format txt (an output named .dxf is written as dxf)"),
        CliCase("--crs with an output named .dxf")
            .Args({"--crs", "EPSG:4548", "{work}/job.raw", "{work}/job.xyz", "{work}/c.dxf"})
            .NoFile("c.dxf")
            .Usage("--crs goes with --format " + lonLat),
        CliCase("--crs with the text file")
            .Args({"--crs", "EPSG:4491", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
            .Usage("--crs goes with --format " + lonLat),
        CliCase("--crs with DXF")
            .Args({"--format", "dxf", "--crs", "EPSG:4491", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
            .Usage("--crs goes with --format " + lonLat),
        CliCase("--utf8 with DXF")
            .Args({"--format", "dxf", "--utf8", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
            .Usage("--utf8 goes with --format txt"),
        CliCase("--utf8 with GeoJSON, which is UTF-8 anyway")
            .Args({"--format", "geojson", "--crs", "EPSG:4491", "--utf8", "{work}/job.raw", "{work}/job.xyz",
                   "{work}/c.out"})
            .Usage("--utf8 goes with --format txt"),
        CliCase("--order with KML")
            .Args({"--format", "kml", "--crs", "EPSG:4491", "--order", "1", "{work}/job.raw", "{work}/job.xyz",
                   "{work}/c.out"})
            .Usage("--order goes with --format txt"),
        CliCase("a code page that a DXF file cannot name")
            .Args({"--format", "dxf", "--codepage", "65001", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
            .Usage("code page 65001 cannot be named in a DXF file; give --codepage with a Windows ANSI code page "
                   "(874, 932, 936, 949, 950, 1250 to 1258)"),
        CliCase("no such code page for GeoJSON")
            .Args({"--format", "geojson", "--crs", "EPSG:4491", "--codepage", "12345", "{work}/job.raw",
                   "{work}/job.xyz", "{work}/c.out"})
            .Usage("code page 12345 is not known to this system"),
        CliCase("a code page with the text file without --utf8")
            .Args({"--format", "txt", "--codepage", "936", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
            .Usage("--codepage goes with --utf8 or --format " + coded),

        // --batch, --out and --jobs, with a folder of one job.
        CliCase("--batch without its folder").Args({"--batch"}).Usage("--batch needs a value"),
        CliCase("--batch with an empty name").Args({"--batch", ""}).Usage("--batch needs a folder"),
        CliCase("--batch with files")
            .Args({"--batch", "{work}/jobs", "a.raw", "a.xyz", "a.txt"})
            .Usage("--batch takes a folder and no files"),
        CliCase("no jobs at once")
            .Args({"--batch", "{work}/jobs", "--jobs", "0"})
            .Usage("--jobs takes a number from 1 to 256"),
        CliCase("--jobs that is no number")
            .Args({"--batch", "{work}/jobs", "--jobs", "x"})
            .Usage("--jobs takes a number from 1 to 256"),
        CliCase("more jobs than allowed")
            .Args({"--batch", "{work}/jobs", "--jobs", "257"})
            .Usage("--jobs takes a number from 1 to 256"),
        CliCase("--jobs without its value").Args({"--batch", "{work}/jobs", "--jobs"}).Usage("--jobs needs a value"),
        CliCase("--out without its value").Args({"--batch", "{work}/jobs", "--out"}).Usage("--out needs a value"),
        CliCase("--out with a single job")
            .Args({"--out", "{work}/jobs", "{work}/jobs/a.raw", "{work}/jobs/a.xyz", "{work}/jobs/a.txt"})
            .Usage("--out goes with --batch"),
        CliCase("--jobs with a single job")
            .Args({"--jobs", "2", "{work}/jobs/a.raw", "{work}/jobs/a.xyz", "{work}/jobs/a.txt"})
            .Usage("--jobs goes with --batch"),
        CliCase("--codepage without --utf8 in a batch")
            .Args({"--batch", "{work}/jobs", "--codepage", "936"})
            .Usage("--codepage goes with --utf8 or --format " + coded),
        // The words differ: a system may know EBCDIC and say that it changes ASCII.
        CliCase("EBCDIC in a batch")
            .Args({"--batch", "{work}/jobs", "--utf8", "--codepage", "37"})
            .Usage("")
            .Err(UsageErrorHolding("code page 37 ")),
    };
    // Code pages that do not keep the ASCII bytes as they are: EBCDIC, UTF-16 and UTF-32 in
    // both byte orders, UTF-7. Some systems do not know them at all.
    for (const char* codePage : {"37", "500", "1026", "1200", "1201", "12000", "12001", "65000"})
        cases.push_back(CliCase(std::string("code page ") + codePage + " changes ASCII")
                            .Args({"--utf8", "--codepage", codePage, "{work}/a.raw", "{work}/a.xyz", "-"})
                            .Usage("")
                            .Err(UsageErrorHolding(std::string("code page ") + codePage + " ")));
    for (CliCase& c : cases)
        c.Inputs({"a.raw", "a.xyz", "job.raw", "job.xyz", "jobs/a.raw", "jobs/a.xyz"}).NoFile("c.txt").NoFile("c.out");
    // Each type's own refusals, from the types' table.
    for (const OutputType& type : kOutputTypes) {
        const std::string name = type.name;
        const std::string named = std::string("c") + type.extension;
        if (type.bNeedsCrs) {
            cases.push_back(CliCase("--format " + name + " without --crs")
                                .Args({"--format", name, "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"})
                                .Usage("--format " + name +
                                       " needs the job's coordinate system: --crs EPSG:N, with N one of " + supported));
            cases.push_back(CliCase("an output named " + named + " without --crs")
                                .Args({"{work}/job.raw", "{work}/job.xyz", "{work}/" + named})
                                .NoFile(named)
                                .Usage(std::string("an output named ") + type.extension +
                                       " needs the job's coordinate system: --crs EPSG:N, with N one of " + supported));
        } else {
            cases.push_back(CliCase("--crs with --format " + name)
                                .Args({"--format", name, "--crs", "EPSG:4548", "{work}/job.raw", "{work}/job.xyz",
                                       "{work}/c.out"})
                                .NoFile("c.out")
                                .Exit(2)
                                .Out(Bytes(""))
                                .Err(UsageErrorHolding("--crs goes with --format ")));
        }
        if (type.encoding != OutputEncoding::kChosen) {
            std::vector<std::string> args = FormatOptions(type);
            args.insert(args.end(), {"--order", "1", "{work}/job.raw", "{work}/job.xyz", "{work}/c.out"});
            cases.push_back(CliCase("--order with --format " + name)
                                .Args(args)
                                .NoFile("c.out")
                                .Usage("--order goes with --format txt"));
        }
    }
    RunCases(cases);
}

// Refused input: exit status 1, the message names the file, nothing is written, to a file
// or to standard output.
TEST_F(Cli, RefusedInputWritesNothing)
{
    const struct
    {
        const char* what;
        std::vector<std::string> options;
        std::string raw, xyz;
        std::string err;
    } refusals[] = {
        {"a header that is not the format's", {}, "bad.raw", "a.xyz", "{work}/bad.raw: File form error!"},
        {"a coordinate line of two numbers", {}, "a.raw", "bad.xyz", "{work}/bad.xyz: File form error at line 3!"},
        // The system's own words: on Windows in the system's language.
        {"a missing file",
         {},
         "missing.raw",
         "a.xyz",
#ifdef _WIN32
         "{work}/missing.raw: Cannot open the file! (" + SystemReason(ERROR_FILE_NOT_FOUND) + ")"},
#else
         "{work}/missing.raw: Cannot open the file! (No such file or directory)"},
#endif
        {"text that is not GBK, with --utf8",
         {"--utf8"},
         "not-gbk.raw",
         "a.xyz",
         "{work}/not-gbk.raw: Text at line 4 is not valid in code page 936!"},
    };
    std::vector<CliCase> cases;
    for (const auto& r : refusals) {
        for (const std::string out : {"{work}/out.txt", "-"}) {
            std::vector<std::string> args = r.options;
            args.insert(args.end(), {"{work}/" + r.raw, "{work}/" + r.xyz, out});
            cases.push_back(CliCase(std::string(r.what) + ", to " + out)
                                .Inputs({"a.raw", "a.xyz", "bad.raw", "bad.xyz", "not-gbk.raw"})
                                .Args(args)
                                .Exit(1)
                                .Out(Bytes(""))
                                .Err(Lines("telvar-convert: " + r.err + "\n")));
        }
    }
#ifndef _WIN32
    // A read that fails after the open gives the system's reason: a folder opens on POSIX,
    // and reading it fails.
    cases.push_back(CliCase("a folder as the measurement file")
                        .Inputs({"a.xyz"})
                        .Folder("folder.raw")
                        .Args({"{work}/folder.raw", "{work}/a.xyz", "{work}/out.txt"})
                        .Exit(1)
                        .Err(Bytes("telvar-convert: {work}/folder.raw: Cannot open the file! (Is a directory)\n")));
#endif
    for (CliCase& c : cases)
        c.NoFile("out.txt");
    RunCases(cases);
}

// The report names each point written without coordinates and each coordinate line that
// no point took, with the lines a text editor shows for them; names byte for byte.
TEST_F(Cli, ReportListsPointsWithoutCoordinatesAndUnusedLines)
{
    const std::string gbkPoint = "\xBF\xD8\xD6\xC6\xB5\xE3";  // 控制点
    const std::string gbkOther = "\xB2\xE2\xC1\xBF";          // 测量
    std::string report;
    for (const std::string& line : std::vector<std::string>{
             "no coordinates: 101 (measurement line 5)",
             "no coordinates: 102 (measurement line 7)",
             "no coordinates: " + gbkPoint + " (measurement line 9)",
             "no coordinates: 104 (measurement line 10)",
             "unused coordinates: X9 (coordinate line 4)",
             "unused coordinates: 101 (coordinate line 6)",
             "unused coordinates: " + gbkOther + " (coordinate line 7)",
             // One character replaced; the same name 101 is no slip.
             "likely slip: 101 (coordinate line 6) for 102 (measurement line 7)",
             "likely slip: 101 (coordinate line 6) for 104 (measurement line 10)",
         })
        report += line + "\n";
    const std::string bytes = CrLf({"K1,CTRL,1.000,2.000,3.000", "K2,,1.000,2.000,3.000", "101,TREE,,,", "102,,,,",
                                    "K2,,1.000,2.000,3.000", gbkPoint + ",K,,,", "104,,,,", "105,,7.000,8.000,9.000"});
    RunCases({
        CliCase("to a file")
            .Inputs({"report.raw", "report.xyz"})
            .Args({"--report", "{work}/report.raw", "{work}/report.xyz", "{work}/job.txt"})
            .Out(Lines("8 points written to {work}/job.txt, 4 without coordinates\n" + report))
            .Err(Bytes(""))
            .Writes("job.txt", bytes),
        // With the file on standard output, summary and report go to standard error.
        CliCase("to standard output")
            .Inputs({"report.raw", "report.xyz"})
            .Args({"--report", "{work}/report.raw", "{work}/report.xyz", "-"})
            .Out(Bytes(bytes))
            .Err(Lines("8 points written to standard output, 4 without coordinates\n" + report)),
#ifndef _WIN32
        // Read again for the report by the same name, which is the descriptor's.
        CliCase("the coordinate file on standard input, named by its descriptor")
            .Inputs({"report.raw", "report.xyz"})
            .Stdin("report.xyz")
            .Args({"--report", "{work}/report.raw", "/dev/stdin", "{work}/job.txt"})
            .Out(Lines("8 points written to {work}/job.txt, 4 without coordinates\n" + report))
            .Err(Bytes(""))
            .Writes("job.txt", bytes),
#endif
    });
}

// The formats for the next program, from the example job: the bytes of each file, the same
// on every system (the Windows builds run this under Wine), to a file, to standard output
// and from a batch, which names the file by the format's extension. The text file is the
// example's expected one, byte for byte.
TEST_F(Cli, EachFormatWritesTheSameBytesEverywhere)
{
    const std::string formats = NativePath(TELVAR_FORMATS_DIR);
    struct Output
    {
        std::vector<std::string> options;
        std::string expected;
    };
    // Every type of the table, each against its own expected file (formats/job.EXT), then the
    // spellings that must write the same.
    std::vector<Output> outputs;
    for (const OutputType& type : kOutputTypes)
        outputs.push_back({FormatOptions(type), type.type == OutputFileType::kText
                                                    ? kExamples + "/job-expected.txt"
                                                    : formats + "/job" + type.extension});
    outputs.insert(outputs.end(), {
                                      {{}, kExamples + "/job-expected.txt"},
                                      {{"--format", "dxf", "--codepage", "936"}, formats + "/job.dxf"},
                                      {{"--format", "kml", "--crs", "epsg:4548"}, formats + "/job.kml"},
                                      {{"--format", "kml", "--crs", "Epsg:004548"}, formats + "/job.kml"},
                                  });
    std::vector<CliCase> cases;
    for (const auto& o : outputs) {
        const std::string what = ::testing::PrintToString(o.options);
        const std::string expected = ReadBytes(o.expected).value_or("<none>");
        const auto args = [&](std::vector<std::string> tail) {
            std::vector<std::string> all = o.options;
            all.insert(all.end(), tail.begin(), tail.end());
            return all;
        };
        cases.push_back(CliCase(what + " to a file")
                            .Inputs({"job.raw", "job.xyz"})
                            .Args(args({"{work}/job.raw", "{work}/job.xyz", "{work}/job.out"}))
                            .Out(Lines("14 points written to {work}/job.out, 1 without coordinates\n"))
                            .Writes("job.out", expected));
        cases.push_back(CliCase(what + " to standard output")
                            .Inputs({"job.raw", "job.xyz"})
                            .Args(args({"{work}/job.raw", "{work}/job.xyz", "-"}))
                            .Out(Bytes(expected))
                            .Err(Lines(kSummary)));
        cases.push_back(CliCase(what + " from a batch")
                            .Inputs({"jobs/job.raw", "jobs/job.xyz"})
                            .Args(args({"--batch", "jobs"}))
                            .Out(Holding({"1 jobs: 1 written, 0 refused\n"}))
                            .Writes("jobs/job" + o.expected.substr(o.expected.rfind('.')), expected));
    }
    RunCases(cases);
}

// One name, one kind of file: without --format the output's extension says the type, in any
// letter case, as the window's save decides it; any other name is the text file, and a
// --format given wins over the name.
TEST_F(Cli, TheOutputsNameSaysItsTypeWithoutFormat)
{
    const std::string formats = NativePath(TELVAR_FORMATS_DIR);
    const std::string text = kExamples + "/job-expected.txt";
    const struct
    {
        std::vector<std::string> options;
        std::string name;
        std::string expected;
    } outputs[] = {
        {{}, "job.dxf", formats + "/job.dxf"},
        {{}, "JOB.Dxf", formats + "/job.dxf"},
        {{"--codepage", "936"}, "job.dxf", formats + "/job.dxf"},
        {{"--crs", "EPSG:4548"}, "job.geojson", formats + "/job.geojson"},
        {{"--crs", "EPSG:4548"}, "job.KML", formats + "/job.kml"},
        {{}, "job.txt", text},
        {{}, "job.dxf.txt", text},
        {{}, "job", text},
        {{"--format", "txt"}, "job.dxf", text},
        {{"--format", "dxf"}, "job.kml", formats + "/job.dxf"},
        {{"--format", "geojson", "--crs", "EPSG:4548"}, "job.txt", formats + "/job.geojson"},
    };
    std::vector<CliCase> cases;
    for (const auto& o : outputs) {
        std::vector<std::string> args = o.options;
        // A bare name in the current folder, as users type it.
        args.insert(args.end(), {"job.raw", "job.xyz", o.name});
        cases.push_back(CliCase(::testing::PrintToString(args))
                            .Inputs({"job.raw", "job.xyz"})
                            .Args(args)
                            .Out(Lines("14 points written to " + o.name + ", 1 without coordinates\n"))
                            .Writes(o.name, ReadBytes(o.expected).value_or("<none>")));
    }
    RunCases(cases);
}

}  // namespace
