/* Preloaded into 32-bit programs that run under qemu-i386 (32-bit Wine on a kernel
 * without 32-bit support). qemu 7.2 treats mmap's MAP_FIXED_NOREPLACE as a hint and
 * maps elsewhere when the address is taken; Wine expects the kernel's answer, EEXIST,
 * and otherwise spends about a minute probing its address space at each start.
 * Here a request that did not land at the asked address is undone and fails as the
 * kernel would fail it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/types.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

typedef void* (*mmap_fn)(void*, size_t, int, int, int, off_t);
typedef void* (*mmap64_fn)(void*, size_t, int, int, int, off64_t);

static void* checked(void* want, size_t length, int flags, void* got)
{
    if ((flags & MAP_FIXED_NOREPLACE) && got != MAP_FAILED && got != want) {
        munmap(got, length);
        errno = EEXIST;
        return MAP_FAILED;
    }
    return got;
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    static mmap_fn real;
    if (!real)
        real = (mmap_fn)dlsym(RTLD_NEXT, "mmap");
    return checked(addr, length, flags, real(addr, length, prot, flags, fd, offset));
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset)
{
    static mmap64_fn real;
    if (!real)
        real = (mmap64_fn)dlsym(RTLD_NEXT, "mmap64");
    return checked(addr, length, flags, real(addr, length, prot, flags, fd, offset));
}

/* The library is handed on through qemu's QEMU_SET_ENV, which every 32-bit child gets
 * again; native 64-bit children must not see a 32-bit library in LD_PRELOAD. */
__attribute__((constructor)) static void forget_preload(void)
{
    unsetenv("LD_PRELOAD");
}
