// The main window: the conversion dialog, which owns the conversion object and runs its
// commands from the buttons.
#pragma once

#include "Converter.h"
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

    void OnOutputFormat();
    void OnAbout();

private:
    // Declared first: the conversion object may hold a reference to it.
    CWinPlatform m_winPlatform;

public:
    CConverter m_converter;
    HICON m_hIcon;
};
