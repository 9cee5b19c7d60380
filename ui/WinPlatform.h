// The conversion's platform operations done with the real Windows dialogs and shell.
#pragma once

#include <optional>
#include <string>

#include "Platform.h"
#include "win/Dialog.h"

class CWinPlatform : public IConverterPlatform
{
public:
    // wnd: the window that owns the file dialogs and messages and shows the paths.
    explicit CWinPlatform(win::CDialog& wnd) : m_wnd(wnd) {}

    bool ChooseOpenFile(const char* filter, std::string& path) override;
    bool ChooseSaveFile(const char* filter, const char* defaultExt, std::string& path) override;
    void ShowMessage(const std::string& text) override;
    // The text as its first line and the system's reason, when it gave one, on the second,
    // as the command line gives it in parentheses.
    void ShowMessageWithReason(const std::string& text, const std::string& reason) override;
    void RefreshPaths() override;
    void OpenWithShell(const std::string& path) override;

private:
    bool ChooseFile(bool bSave, const char* filter, const char* defaultExt, std::string& path);

    win::CDialog& m_wnd;
};

// Stands in for the file dialogs while a file dropped onto the window is handed to a
// command: the command's next file choice answers with the dropped path, and everything
// else (its checks, messages, the dialogs of later commands) goes to the platform below.
class CDroppedFilePlatform : public IConverterPlatform
{
public:
    explicit CDroppedFilePlatform(IConverterPlatform& below) : m_below(below) {}

    // Runs command() with path as the answer to its file choice, if it asks for one. The
    // path is used at most once and never outlives the command: a command refused
    // before its choice leaves nothing behind for a later click.
    template <class F> void RunWithDroppedPath(const std::string& path, F&& command)
    {
        m_dropped = path;
        struct Forget
        {
            std::optional<std::string>& dropped;
            ~Forget() { dropped.reset(); }
        } forget{m_dropped};
        command();
    }

    bool ChooseOpenFile(const char* filter, std::string& path) override;
    bool ChooseSaveFile(const char* filter, const char* defaultExt, std::string& path) override;
    void ShowMessage(const std::string& text) override { m_below.ShowMessage(text); }
    void ShowMessageWithReason(const std::string& text, const std::string& reason) override
    {
        m_below.ShowMessageWithReason(text, reason);
    }
    void RefreshPaths() override { m_below.RefreshPaths(); }
    void OpenWithShell(const std::string& path) override { m_below.OpenWithShell(path); }

private:
    IConverterPlatform& m_below;
    std::optional<std::string> m_dropped;
};

// path with "." + defaultExt added when its file name has no extension, as the save
// dialog does with a typed name.
std::string WithDefaultExtension(const std::string& path, const char* defaultExt);

// "Text|*.ext|..." as the common dialogs want it: NUL-separated, ending in two NULs.
std::string FilterForFileDialog(const char* filter);
