// Answers the converter's file choices from the command line and prints its messages.
#pragma once

#include <deque>
#include <string>

#include "Platform.h"

class CCliPlatform : public IConverterPlatform
{
public:
    CCliPlatform(std::deque<std::string> openPaths, std::string savePath);

    bool ChooseOpenFile(const char* filter, std::string& path) override;
    bool ChooseSaveFile(const char* filter, const char* defaultExt, std::string& path) override;
    void ShowMessage(const std::string& text) override { Report(m_lastPath, text); }
    void RefreshPaths() override {}
    void OpenWithShell(const std::string&) override {}  // a terminal user opens it themselves

    // Prints a message about `file` on standard error; every message reports a refusal
    // or a failure.
    void Report(const std::string& file, const std::string& text);
    // True once any message was shown.
    bool Failed() const { return m_bFailed; }

private:
    std::deque<std::string> m_openPaths;
    std::string m_savePath;
    std::string m_lastPath;  // the file the next message is about
    bool m_bFailed = false;
};

// Standard output takes bytes as they are: on Windows it would otherwise turn every LF into
// CR LF, and the combined file's CR LF into CR CR LF.
void UseBinaryStdout();
