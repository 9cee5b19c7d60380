// The About box: what the program does and how to use it.
#pragma once

#include "resource.h"
#include "win/Dialog.h"

class CAboutDlg : public win::CDialog
{
public:
    explicit CAboutDlg(HWND hParent = nullptr) : CDialog(IDD_ABOUTBOX, hParent) {}
};
