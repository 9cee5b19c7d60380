// Answers the converter's file choices from the command line and prints its messages.
#pragma once

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "Platform.h"

class CCliPlatform : public IConverterPlatform
{
public:
    CCliPlatform(std::deque<std::string> openPaths, std::string savePath);

    bool ChooseOpenFile(const char* filter, std::string& path) override;
    bool ChooseSaveFile(const char* filter, const char* defaultExt, std::string& path) override;
    void ShowMessage(const std::string& text) override { Report(m_lastPath, text); }
    void ShowMessageWithReason(const std::string& text, const std::string& reason) override
    {
        Report(m_lastPath, text, reason);
    }
    void RefreshPaths() override {}
    void OpenWithShell(const std::string&) override {}  // a terminal user opens it themselves

    // Prints a message about `file` on standard error, with the system's reason for it in
    // parentheses when there is one; every message reports a refusal or a failure.
    void Report(const std::string& file, const std::string& text, const std::string& reason = std::string());
    // True once any message was shown.
    bool Failed() const { return m_bFailed; }
    // Messages are appended to `messages` instead of going to standard error, for a job of
    // a batch that prints them when its turn comes.
    void KeepMessagesIn(std::string* messages) { m_pMessages = messages; }

private:
    std::deque<std::string> m_openPaths;
    std::string m_savePath;
    std::string m_saveName;  // how messages name the save file
    std::string m_lastPath;  // the file the next message is about
    bool m_bFailed = false;
    std::string* m_pMessages = nullptr;
};

// How every message prints a file's name: as it is, unless it holds a control character
// or bytes that are not valid text in the system's encoding of names (a newline would print
// a line of its own, an escape sequence would drive the terminal); then quoted as GNU tools
// quote it for a shell: 'x.txt'$'\n''20 points'.
std::string PrintedName(const std::string& name);

// A message line about `file`: "telvar-convert: FILE: TEXT (REASON)", the reason in
// parentheses when there is one; the file's name printed as PrintedName prints it.
std::string MessageLine(const std::string& file, const std::string& text, const std::string& reason = std::string());

// How messages name the output file: "-" is standard output.
std::string OutputName(const std::string& path);
