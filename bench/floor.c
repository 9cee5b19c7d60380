/* The I/O that any conversion of a job cannot avoid, and nothing else: both input files
 * read 64 KiB at a time, their bytes written to a temporary beside the output, the
 * temporary flushed and renamed over the output, the folder flushed. The small jobs'
 * table compares telvar-convert's CPU, page faults and memory with this.
 *   floor MEASURE_FILE COORD_FILE OUTPUT_FILE */
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static char buffer[65536];

static int copy(const char* path, int out)
{
    int in = open(path, O_RDONLY);
    if (in < 0)
        return -1;
    ssize_t n;
    while ((n = read(in, buffer, sizeof buffer)) > 0)
        if (write(out, buffer, (size_t)n) != n)
            return -1;
    close(in);
    return n < 0 ? -1 : 0;
}

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    char temporary[4200], folder[4200];
    snprintf(temporary, sizeof temporary, "%s.floor-tmp", argv[3]);
    snprintf(folder, sizeof folder, "%s", argv[3]);
    int out = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0 || copy(argv[1], out) || copy(argv[2], out) || fsync(out) || close(out) ||
        rename(temporary, argv[3]))
        return 1;
    int dir = open(dirname(folder), O_RDONLY | O_DIRECTORY);
    if (dir < 0 || fsync(dir))
        return 1;
    close(dir);
    return 0;
}
