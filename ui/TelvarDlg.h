// The main window: the conversion dialog, which owns the conversion object and runs its
// commands from the buttons.
#pragma once


#include <memory>
#include <string>

#include "Converter.h"
#include "TextEncoding.h"
#include "WinPlatform.h"
#include "win/Dialog.h"

class CTelvarDlg : public win::CDialog
{
public:
    // pPlatform: what the conversion uses for file dialogs, messages, the path fields and
    // the shell. Null: the real ones, m_winPlatform.
    explicit CTelvarDlg(IConverterPlatform* pPlatform = nullptr, HWND hParent = nullptr);

protected:
    void DoDataExchange(win::CDataExchange& dx) override;
    BOOL OnInitDialog() override;
    bool OnSysCommand(UINT nId, LPARAM lParam) override;
    bool OnPaint() override;
    HICON OnQueryDragIcon() override;
    bool OnButtonClicked(WORD nId) override;
    // A file dropped from Explorer goes to the command whose path field or "浏览"
    // button is under the drop point; elsewhere a .raw file to the measurement command
    // and a .xyz file to the coordinate command. A .raw or .xyz file never becomes the
    // output: dropped on the output's field or button it goes by its extension too.
    // Several files dropped at once go by their extensions, in the order of the
    // workflow. Folders are ignored, and so is every drop while a modal box is shown.
    bool OnDropFiles(HDROP hDrop) override;

    void OnOutputFormat();
    void OnAbout();

private:
    // The caption: the template's, then what the last conversion since the reset wrote.
    void ShowOutcomeInCaption();

    std::string m_strCaption;  // the template's, kept at the window's start
    bool m_bCaptionKept = false;

    // Declared first: the conversion object may hold a reference to it.
    CWinPlatform m_winPlatform;
    // What the conversion asks: the dropped file's path or else the platform's own
    // answer.
    CDroppedFilePlatform m_dropPlatform;

public:
    // Checks a drawing's names and codes in the system's code page before they are written.
    std::unique_ptr<ITextEncoder> m_pCodePageCheck;
    CConverter m_converter;
    HICON m_hIcon;
};
