/*
 * Hands a conversion the paths fixed at construction and turns its complaints into message lines,
 * on standard error or in a caller's string. Each open request takes the next queued path, so the
 * queue must follow the order in which the converter asks. The path handed out last is what the
 * next message names.
 */
#include "CliPlatform.h"

#include <cstdio>
#include <utility>

#include "os/Folders.h"

// The save name is built from the member because the parameter is already moved from; m_savePath
// must stay declared before m_saveName.
CCliPlatform::CCliPlatform(std::deque<std::string> openPaths, std::string savePath)
    : m_openPaths(std::move(openPaths)), m_savePath(std::move(savePath)), m_saveName(OutputName(m_savePath))
{
}

bool CCliPlatform::ChooseOpenFile(const char*, std::string& path)
{
    if (m_openPaths.empty())
        return false;
    path = m_openPaths.front();
    m_openPaths.pop_front();
    m_lastPath = path;
    return true;
}

bool CCliPlatform::ChooseSaveFile(const char*, const char*, std::string& path)
{
    // The name is used as given: on the command line the user types the whole name.
    path = m_savePath;
    m_lastPath = m_saveName;
    return true;
}

void CCliPlatform::Report(const std::string& file, const std::string& text, const std::string& reason)
{
    // Nothing here clears this, so one message marks the whole job failed.
    m_bFailed = true;
    const std::string message = MessageLine(file, text, reason);
    if (m_pMessages)
        *m_pMessages += message;
    else
        std::fputs(message.c_str(), stderr);
}

std::string PrintedName(const std::string& name)
{
    bool bPlain = true;
    // A length of 0 marks an unprintable character and ends the loop, so i cannot stall.
    for (size_t i = 0, n = 0; i < name.size() && bPlain; i += n)
        bPlain = (n = PrintableCharLength(std::string_view(name).substr(i))) > 0;
    if (bPlain)
        return name;
    // Printable runs in single quotes, the rest as $'...' with C escapes: the same bytes
    // back when pasted into a shell.
    std::string quoted = "'";
    bool bEscaping = false;
    for (size_t i = 0; i < name.size();) {
        const size_t n = PrintableCharLength(std::string_view(name).substr(i));
        if (n > 0) {
            // A quote closes whatever group is open, stands escaped, and opens a plain one.
            if (name[i] == '\'')
                quoted += "'\\''";
            else
                quoted.append(bEscaping ? "''" : "").append(name, i, n);
            bEscaping = false;
            i += n;
            continue;
        }
        // Closes the plain group and opens an escaped one; consecutive escapes share it, so x, two
        // newlines, y gives 'x'$'\n\n''y'.
        if (!bEscaping)
            quoted += "'$'";
        bEscaping = true;
        const auto byte = static_cast<unsigned char>(name[i++]);
        static const char kLetters[] = "abtnvfr";  // 7 to 13
        if (byte >= 7 && byte <= 13) {
            quoted += '\\';
            quoted += kLetters[byte - 7];
        } else {
            quoted += '\\';
            // Three octal digits, zeros kept: byte 27 gives 0, 3, 3, written \033.
            quoted += static_cast<char>('0' + (byte >> 6));
            quoted += static_cast<char>('0' + ((byte >> 3) & 7));
            quoted += static_cast<char>('0' + (byte & 7));
        }
    }
    return quoted + "'";
}

std::string MessageLine(const std::string& file, const std::string& text, const std::string& reason)
{
    std::string message = "telvar-convert: " + PrintedName(file) + ": " + text;
    if (!reason.empty())
        message += " (" + reason + ")";
    return message + '\n';
}

std::string OutputName(const std::string& path)
{
    return path == "-" ? "standard output" : path;
}
