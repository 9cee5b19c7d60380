// Other paths to one file, as a user may type them or a file dialog may return them: the
// cases in which writing "another" file would still replace an input file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "TestSupport.h"

namespace telvar_test {

struct PathToFile
{
    std::string what;
    std::string path;
    bool bRelative = false;  // relative to the scratch folder, which must be the current one
};

// Paths that name the file `name` of the scratch folder: the same path, a relative one,
// one through "." and "..", a symbolic link, a hard link and, on Windows, another letter
// case and the short 8.3 name. Links and the folder "sub" are made in the scratch folder.
inline std::vector<PathToFile> PathsToSameFile(const ScratchDir& dir, const std::string& name)
{
    namespace fs = std::filesystem;
    const std::string path = dir.File(name);
    std::error_code ec;
    fs::create_directory(dir.File("sub"), ec);
    std::vector<PathToFile> paths = {
        {"same path", path},
        {"relative path", name, true},
        {"through . and ..", dir.File("./sub/../" + name)},
    };
    const std::string symlink = dir.File("symlink-" + name);
#ifdef _WIN32
    // The mingw-w64 standard library has no create_symlink. Windows refuses links without
    // developer mode or administrator rights, and Wine 8 reports success and makes none:
    // the case is then left out, visibly.
    if (CreateSymbolicLinkA(symlink.c_str(), path.c_str(), 0x2 /* ALLOW_UNPRIVILEGED_CREATE */) &&
        GetFileAttributesA(symlink.c_str()) != INVALID_FILE_ATTRIBUTES)
        paths.push_back({"symbolic link", symlink});
    else
        std::printf("note: no symbolic link can be made here; that case is not run\n");
#else
    fs::create_symlink(path, symlink, ec);
    EXPECT_FALSE(ec) << "cannot make a symbolic link: " << ec.message();
    if (!ec)
        paths.push_back({"symbolic link", symlink});
#endif
    const std::string hardLink = dir.File("hardlink-" + name);
    fs::create_hard_link(path, hardLink, ec);
    EXPECT_FALSE(ec) << "cannot make a hard link: " << ec.message();
    if (!ec)
        paths.push_back({"hard link", hardLink});
#ifdef _WIN32
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    paths.push_back({"other letter case", dir.File(upper)});
    char szShort[MAX_PATH];
    const DWORD n = GetShortPathNameA(path.c_str(), szShort, sizeof szShort);
    EXPECT_TRUE(n > 0 && n < sizeof szShort && path != szShort) << "no short name for " << path;
    if (n > 0 && n < sizeof szShort && path != szShort)
        paths.push_back({"short name", szShort});
#endif
    return paths;
}

// Makes a folder the current one while it lives.
class CurrentFolder
{
public:
    explicit CurrentFolder(const std::string& folder) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(m_previous); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path m_previous;
};

}  // namespace telvar_test
