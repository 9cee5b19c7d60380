// telvar-convert: the conversion of the Telvar window, run from the command line.
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "CliPlatform.h"
#include "Converter.h"

namespace {
constexpr const char* kUsage = "usage: telvar-convert [--order N] MEASURE_FILE COORD_FILE OUTPUT_FILE\n"
                               "  Matches the points of MEASURE_FILE (.raw) with the coordinates of COORD_FILE (.xyz)\n"
                               "  and writes one line per point to OUTPUT_FILE.\n"
                               "  --order N  column order: 0 name,code,X,Y,Z (default)  1 name,X,Y,Z,code\n"
                               "                           2 name,code,Y,X,Z            3 name,Y,X,Z,code\n";

int UsageError(const char* problem)
{
    std::fprintf(stderr, "telvar-convert: %s\n%s", problem, kUsage);
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    int order = 0;
    std::vector<std::string> files;
    bool bOptions = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (bOptions && std::strcmp(arg, "--") == 0) {
            bOptions = false;
        } else if (bOptions && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (bOptions && std::strcmp(arg, "--order") == 0) {
            if (++i == argc)
                return UsageError("--order needs a value");
            const char* value = argv[i];
            if (std::strlen(value) != 1 || value[0] < '0' || value[0] > '3')
                return UsageError("--order takes 0, 1, 2 or 3");
            order = value[0] - '0';
        } else if (bOptions && arg[0] == '-' && arg[1] != '\0') {
            return UsageError((std::string("unknown option ") + arg).c_str());
        } else {
            files.emplace_back(arg);
        }
    }
    if (files.size() != 3)
        return UsageError("expected three files");

    // The same commands, in the same order, as a user of the window runs them.
    CCliPlatform platform(std::deque<std::string>{files[0], files[1]}, files[2]);
    CConverter converter(platform);
    g_nOutputFormat = order;
    converter.OnBrowseMeasure();
    if (!platform.Failed())
        converter.OnBrowseCoord();
    if (!platform.Failed())
        converter.OnBrowseOutput();
    if (!platform.Failed())
        converter.OnStartConvert();
    if (platform.Failed())
        return 1;

    const WriteSummary& summary = converter.LastWrite();
    std::printf("%d points written to %s, %d without coordinates\n", summary.nWritten, files[2].c_str(),
                summary.nWithoutCoords);
    return 0;
}
