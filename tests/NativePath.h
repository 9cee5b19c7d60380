// Paths from the build as the program under test takes them.
#pragma once

#include <string>

namespace telvar_test {

// The build writes paths as the build machine does; a Windows program under Wine sees the
// Linux file system as drive Z:. Elsewhere a path stays as it is.
inline std::string NativePath(std::string path)
{
#ifdef _WIN32
    if (!path.empty() && path[0] == '/') {
        for (char& c : path)
            if (c == '/')
                c = '\\';
        path = "Z:" + path;
    }
#endif
    return path;
}

}  // namespace telvar_test
