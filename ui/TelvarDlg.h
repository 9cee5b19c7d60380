// The main window: the conversion dialog, which owns the conversion object and runs its
// commands from the buttons.
#pragma once

#include <memory>

#include "Converter.h"
#include "win/Dialog.h"

class CTelvarDlg : public win::CDialog
{
public:
    // pPlatform: what the conversion uses for file dialogs, messages, the path fields and
    // the shell. Null: the real ones, owned by the window.
    explicit CTelvarDlg(IConverterPlatform* pPlatform = nullptr, HWND hParent = nullptr);

protected:
    void DoDataExchange(win::CDataExchange& dx) override;
    BOOL OnInitDialog() override;
    bool OnSysCommand(UINT nId, LPARAM lParam) override;
    bool OnPaint() override;
    HICON OnQueryDragIcon() override;
    bool OnCommand(WORD nId, WORD nCode) override;

    void OnOutputFormat();
    void OnAbout();

private:
    // Declared first: the conversion object holds a reference to it.
    std::unique_ptr<IConverterPlatform> m_pOwnPlatform;

public:
    CConverter m_converter;
    HICON m_hIcon;
};
