// Preloaded into telvar-convert by the tests (LD_PRELOAD): every allocation of at least
// TELVAR_TEST_FAIL_ALLOCATIONS_FROM bytes fails, as when memory runs out, so that the tests
// see what the program says then. glibc only.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(size_t size);

namespace {
size_t g_nFailFrom = static_cast<size_t>(-1);

__attribute__((constructor)) void ReadLimit()
{
    if (const char* text = std::getenv("TELVAR_TEST_FAIL_ALLOCATIONS_FROM"))
        g_nFailFrom = std::strtoul(text, nullptr, 10);
}
}  // namespace

extern "C" void* malloc(size_t size)
{
    if (size >= g_nFailFrom) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
