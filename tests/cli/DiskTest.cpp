// What stands on disk when the converter says so: the folder of a written file flushed
// before its line is printed, as the system's calls show it; and the report's second
// reading of a coordinate file that changed within one tick of its time stamps.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "CliRun.h"

namespace {
using namespace telvar_test;

const std::string kRaw = OnePointRaw();
const std::string kXyz = CrLf({"KRT-500 v3.0", "P,1,2,3", "X9,4,5,6"});
// The same size, another name on the unused line.
const std::string kXyzChanged = CrLf({"KRT-500 v3.0", "P,1,2,3", "Y8,4,5,6"});

#ifndef _WIN32
// A loop-mounted file system of its own, gone with the object; Path() is empty when it
// cannot be made here (not root, no loop devices, no such file system).
class CLoopMount
{
public:
    CLoopMount(const ScratchDir& dir, const std::string& name, const std::string& mkfs, const std::string& type)
        : m_image(dir.File(name + ".img")), m_folder(dir.File(name))
    {
        std::filesystem::create_directories(m_folder);
        const std::string make = "truncate -s 16M '" + m_image + "' && " + mkfs + " '" + m_image +
                                 "' >/dev/null 2>&1 && mount -t " + type + " -o loop '" + m_image + "' '" + m_folder +
                                 "' 2>/dev/null";
        m_bMounted = geteuid() == 0 && system(make.c_str()) == 0;
    }
    ~CLoopMount()
    {
        if (m_bMounted)
            system(("umount '" + m_folder + "'").c_str());
    }
    std::string Path() const { return m_bMounted ? m_folder : std::string(); }

private:
    std::string m_image;
    std::string m_folder;
    bool m_bMounted = false;
};
#endif

// The modification time as the file system keeps it.
std::filesystem::file_time_type Modified(const std::string& path)
{
    return std::filesystem::last_write_time(path);
}

// The report lists the unused lines from a second reading of the coordinate file: a file
// changed since the first one, by the same number of bytes and without its time stamp
// showing it, is not listed from.
TEST_F(Cli, ReportRefusesACoordinateFileChangedWithinOneTick)
{
    struct Place
    {
        const char* what;
        std::string folder;  // empty: not available here
        bool bPutTimeBack;   // the change's time stamp set back to the old one by the test
    };
    std::vector<Place> places = {{"the time stamp set back", dir.File("here"), true}};
    std::filesystem::create_directories(dir.File("here"));
#ifndef _WIN32
    const CLoopMount ext4(dir, "ext4", "mkfs.ext4 -q -F -I 128", "ext4");  // time stamps of 1 s
    const CLoopMount fat(dir, "fat", "mkfs.vfat", "vfat");                 // of 2 s
    places.push_back({"ext4 with 128-byte inodes", ext4.Path(), false});
    places.push_back({"FAT", fat.Path(), false});
#endif
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        if (place.folder.empty()) {
            std::printf("[ SKIPPED  ] %s: needs root and a loop device with that file system\n", place.what);
            continue;
        }
        const std::string raw = place.folder + kSeparator + "a.raw";
        const std::string xyz = place.folder + kSeparator + "a.xyz";
        const std::string out = place.folder + kSeparator + "a.txt";
        const std::string go = place.folder + kSeparator + "go";
        // Within one tick: a run whose change fell in the next tick is made again.
        bool bSameTick = false;
        for (int attempt = 0; attempt < 5 && !bSameTick; ++attempt) {
            for (const std::string& path : {out, go})
                std::filesystem::remove(path);
            WriteBytes(raw, kRaw);
            WriteBytes(xyz, kXyz);
            const auto stamp = Modified(xyz);
            RunOptions options;
            options.folder = place.folder;
            options.holdStep = "replaced";  // the file written, the report not yet listed
            options.holdUntil = go;
            options.whileHeld = [&](intptr_t) {
                WriteBytes(xyz, kXyzChanged);
                if (place.bPutTimeBack)
                    std::filesystem::last_write_time(xyz, stamp);
                bSameTick = Modified(xyz) == stamp;
                WriteBytes(go, "");
            };
            const RunResult run = RunConvert(dir, {"--report", "a.raw", "a.xyz", "a.txt"}, options);
            if (!bSameTick)
                continue;
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(Text(run.out), "1 points written to a.txt, 0 without coordinates\n");
            EXPECT_EQ(Text(run.err), "holding at replaced\n"
                                     "telvar-convert: a.xyz: Cannot open the file! (Changed since it was read)\n");
        }
        EXPECT_TRUE(bSameTick) << "every change fell in another tick";
    }
}

#ifndef _WIN32
// The calls of a run as strace shows them, each on one line as it returned (a call that
// another thread's interrupted is joined with its end); descriptors shown with their paths.
std::vector<std::string> TracedCalls(const std::string& trace)
{
    std::istringstream lines(ReadBytes(trace).value_or(""));
    std::map<std::string, std::string> unfinished;  // by thread
    std::vector<std::string> calls;
    for (std::string line; std::getline(lines, line);) {
        const std::string thread = line.substr(0, line.find(' '));
        const size_t cut = line.find(" <unfinished ...>");
        if (cut != std::string::npos) {
            unfinished[thread] = line.substr(0, cut);
            continue;
        }
        const size_t resumed = line.find(" resumed>");
        if (resumed != std::string::npos) {
            calls.push_back(unfinished[thread] + line.substr(resumed + 9));
            continue;
        }
        calls.push_back(line);
    }
    return calls;
}

// A call that returned 0 (strace aligns the results).
bool Succeeded(const std::string& call)
{
    const size_t equals = call.rfind(") ");
    return equals != std::string::npos && call.find_first_not_of(' ', equals + 1) == call.rfind("= 0") &&
           call.size() == call.rfind("= 0") + 3;
}

// Every line that says a file was written comes after its rename and, between them, a
// flush of its folder (or of the whole file system of a folder that may not be read).
void ExpectFolderFlushedBeforeEachLine(const std::vector<std::string>& calls, const std::string& folder,
                                       const std::vector<std::string>& names, bool bFileSystem)
{
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        size_t renamed = calls.size();
        for (size_t i = 0; i < calls.size() && renamed == calls.size(); ++i)
            if (calls[i].find(" rename") != std::string::npos &&
                calls[i].find("\"" + name + "\"") != std::string::npos && Succeeded(calls[i]))
                renamed = i;
        ASSERT_LT(renamed, calls.size()) << "no rename to " << name;
        size_t printed = calls.size();
        for (size_t i = renamed; i < calls.size() && printed == calls.size(); ++i)
            if (calls[i].find(" write(1") != std::string::npos && calls[i].find("written to ") != std::string::npos &&
                calls[i].find(name + ",") != std::string::npos)
                printed = i;
        ASSERT_LT(printed, calls.size()) << "no written line for " << name;
        bool bFlushed = false;
        for (size_t i = renamed + 1; i < printed; ++i) {
            const std::string& call = calls[i];
            const bool bOk = Succeeded(call);
            if (bFileSystem
                    ? call.find(" syncfs(") != std::string::npos
                    : call.find(" fsync(") != std::string::npos && call.find("<" + folder + ">)") != std::string::npos)
                bFlushed = bFlushed || bOk;
        }
        EXPECT_TRUE(bFlushed) << "no flush of " << folder << " between the rename and the line";
    }
}

// The single job and a batch, as root and as user nobody, the last in a folder that user
// may write but not read (mode 733): no flush left out.
TEST_F(Cli, EveryWrittenLineComesAfterItsFoldersFlush)
{
    if (system("strace -V >/dev/null 2>&1") != 0) {
        std::printf("[ SKIPPED  ] no strace here\n");
        return;
    }
    const std::optional<RunOptions> nobody = AsNobody(dir);
    struct Case
    {
        const char* what;
        bool bAsNobody;
        mode_t mode;  // of the output's folder
        std::vector<std::string> args;
        std::vector<std::string> outputs;
        bool bFileSystem;  // flushed with syncfs
    };
    const std::string batchJobs[] = {"b1", "b2", "b3", "b4", "b5", "b6"};
    Case batch{"a batch", false, 0755, {"--batch", ".", "--jobs", "3"}, {}, false};
    for (const std::string& name : batchJobs)
        batch.outputs.push_back(name + ".txt");
    const Case cases[] = {
        {"a single job", false, 0755, {"../a.raw", "../a.xyz", "a.txt"}, {"a.txt"}, false},
        {"a single job as user nobody", true, 0755, {"../a.raw", "../a.xyz", "a.txt"}, {"a.txt"}, false},
        {"a single job in a folder that may not be read",
         true,
         0733,
         {"../a.raw", "../a.xyz", "a.txt"},
         {"a.txt"},
         true},
        batch,
    };
    Write("a.raw", kRaw);
    Write("a.xyz", kXyz);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bAsNobody && !nobody) {
            std::printf("[ SKIPPED  ] %s: needs root and a folder that user nobody reaches\n", c.what);
            continue;
        }
        const std::string folder = dir.File(std::string("out-") + std::to_string(&c - cases));
        std::filesystem::create_directories(folder);
        for (const std::string& name : batchJobs)
            if (c.args[0] == "--batch") {
                WriteBytes(folder + "/" + name + ".raw", kRaw);
                WriteBytes(folder + "/" + name + ".xyz", kXyz);
            }
        // The user's own folder, or root's that the user may write but not read.
        if (c.bAsNobody && c.mode == 0755) {
            ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
        }
        chmod(folder.c_str(), c.mode);
        const std::string traces = dir.File("traces");
        std::filesystem::create_directories(traces);
        chmod(traces.c_str(), 01777);
        const std::string trace = traces + "/" + std::to_string(&c - cases) + ".log";
        std::string command = "cd '" + folder + "' && ";
        if (c.bAsNobody)
            command += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        // The leak checker of a sanitizer build cannot run under a tracer.
        command += "env ASAN_OPTIONS=detect_leaks=0 strace -f -qq -y -s 65536 -o '" + trace +
                   "' -e trace=rename,renameat,renameat2,fsync,fdatasync,syncfs,write '" +
                   (c.bAsNobody ? nobody->program : std::string(TELVAR_CONVERT)) + "'";
        for (const std::string& arg : c.args)
            command += " '" + arg + "'";
        command += " >/dev/null";
        ASSERT_EQ(system(command.c_str()), 0) << command;
        for (const std::string& name : c.outputs)
            EXPECT_TRUE(ReadBytes(folder + "/" + name)) << name;
        ExpectFolderFlushedBeforeEachLine(TracedCalls(trace), folder, c.outputs, c.bFileSystem);
        chmod(folder.c_str(), 0755);
    }
}
#endif
}  // namespace
