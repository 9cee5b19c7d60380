/*
 * Formats one record as a line of text, and separately puts finished text on disk by way of a
 * temporary file.
 */
#include "OutputWriter.h"

#include "FileUtil.h"
#include "NumberText.h"

void AppendOutputLine(std::string& out, const CRecord& record, int order)
{
    // Order 0 gives name, code, x, y, z and order 1 moves the code to the end; 2 and 3 are the
    // same two with y before x.
    const bool bCodeFirst = order == 0 || order == 2;
    const bool bYFirst = order != 0 && order != 1;
    out += record.m_strName;
    out += ',';
    if (bCodeFirst) {
        out += record.m_strCode;
        out += ',';
    }
    if (record.HasCoordinates()) {
        AppendFixed3(out, bYFirst ? record.m_y : record.m_x);
        out += ',';
        AppendFixed3(out, bYFirst ? record.m_x : record.m_y);
        out += ',';
        AppendFixed3(out, record.m_z);
    } else {
        // The comma after the previous field is already out, so two more make three empty fields:
        // "P1" and "C" in order 0 give "P1,C,,,".
        out += ",,";
    }
    if (!bCodeFirst) {
        out += ',';
        out += record.m_strCode;
    }
    out += "\r\n";
}

bool WriteFileReplacing(const std::string& path, const std::string& text)
{
    std::string tempPath;
    FilePtr file;
    // A leftover from a crashed run may hold the first name; take the next free one.
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        tempPath = path + ".telvar-tmp" + (attempt ? std::to_string(attempt) : std::string());
        file = CreateNewFile(tempPath);
    }
    if (!file)
        return false;
    bool bOk = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Flush and close can report write errors that fwrite did not. bOk stands last so that both
    // run even after a failure.
    bOk = std::fflush(file.get()) == 0 && bOk;
    bOk = std::fclose(file.release()) == 0 && bOk;
    if (bOk && MoveOverFile(tempPath, path))
        return true;
    RemoveFile(tempPath);
    return false;
}
