// The conversion's platform operations done with the real Windows dialogs and shell.
#pragma once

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
    void RefreshPaths() override;
    void OpenWithShell(const std::string& path) override;

private:
    bool ChooseFile(bool bSave, const char* filter, const char* defaultExt, std::string& path);

    win::CDialog& m_wnd;
};

// "Text|*.ext|..." as the common dialogs want it: NUL-separated, ending in two NULs.
std::string FilterForFileDialog(const char* filter);
