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
    void ShowMessage(const std::string& text) override;
    void RefreshPaths() override {}
    void OpenWithShell(const std::string&) override {}  // a terminal user opens it themselves

    // True once any message was shown: every message reports a refusal or a failure.
    bool Failed() const { return m_bFailed; }

private:
    std::deque<std::string> m_openPaths;
    std::string m_savePath;
    std::string m_lastPath;  // the file the next message is about
    bool m_bFailed = false;
};
