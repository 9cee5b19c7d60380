// Reads a coordinate file's point lines with the converter's reader and nothing more: no
// measurement file, no matching, no output. bench/run.sh times it beside a whole load, to
// show how much of a coordinate load the reading and checking of the lines is.
//   read_points FILE
#include <cstdio>
#include <string>

#include "read/CoordinateReader.h"
#include "os/Files.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_points FILE\n");
        return 2;
    }
    const FilePtr file = OpenForReading(argv[1]);
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    CCoordinateReader reader(file.get());
    if (!reader.ReadHeader()) {
        std::fprintf(stderr, "%s: not a coordinate file\n", argv[1]);
        return 1;
    }
    PointLine point;
    PointLineKind kind;
    long points = 0;
    while ((kind = reader.Next(point)) == PointLineKind::kPoint)
        ++points;
    if (kind == PointLineKind::kMalformed) {
        std::fprintf(stderr, "%s: line %ld is no point line\n", argv[1], reader.LineNumber());
        return 1;
    }
    if (reader.Failed()) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    std::printf("%ld point lines\n", points);
    return 0;
}
