// The plain side of the seam (Seam.h), the shipped programs' own: alone in its file, so that
// a test build's definitions take its place at link time.
#include "Seam.h"

namespace os::seam {
bool AtSaveStep(const char*)
{
    return true;
}

long ReadOnce(std::FILE* file, char* data, size_t size)
{
    return ReadWithCLibrary(file, data, size);
}
}  // namespace os::seam
