// The output format dialog: chooses the column order of the combined file.
#pragma once

#include "win/Dialog.h"

class CXZDlg : public win::CDialog
{
public:
    explicit CXZDlg(HWND hParent = nullptr);

    int m_nFormat;  // index of the selected radio button, -1 when none is

protected:
    void DoDataExchange(win::CDataExchange& dx) override;
    BOOL OnInitDialog() override;
};
