#include "ReadFile.h"

#include <cerrno>

namespace {
ReadFileHook g_readHook = nullptr;

// One read of the C library's: the bytes read, 0 at the end, -1 with errno on failure.
long ReadOnce(std::FILE* file, char* data, size_t size)
{
    if (g_readHook)
        return g_readHook(file, data, size);
    std::clearerr(file);  // a failure tried again must not show as the old one
    errno = 0;
    const size_t n = std::fread(data, 1, size, file);
    if (n > 0)
        return static_cast<long>(n);
    if (!std::ferror(file))
        return 0;
    if (errno == 0)
        errno = EIO;  // a C library that gave no reason
    return -1;
}
}  // namespace

void SetReadFileHook(ReadFileHook hook)
{
    g_readHook = hook;
}

size_t ReadFileBytes(std::FILE* file, char* data, size_t size, int& error)
{
    size_t done = 0;
    int interrupted = 0;
    while (done < size) {
        const long n = ReadOnce(file, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            interrupted = 0;
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR && ++interrupted <= kMaxInterruptedReads)
            continue;
        error = errno;
        break;
    }
    return done;
}
