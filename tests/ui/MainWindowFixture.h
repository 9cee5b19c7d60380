// The main window run modally on the test's thread, its conversion wired to a fake
// platform whose answers the test scripts; the test acts on the window from a second
// thread.
#pragma once

#include <functional>
#include <vector>

#include "TelvarDlg.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

namespace telvar_ui_test {

// The main window with its help request recorded instead of starting a help viewer.
class TestableTelvarDlg : public CTelvarDlg
{
public:
    using CTelvarDlg::CTelvarDlg;
    std::vector<DWORD> helpRequests;

protected:
    void OnHelp() override { helpRequests.push_back(GetHelpContext()); }
};

class MainWindowTest : public ::testing::Test
{
protected:
    MainWindowTest() : dlg(&platform)
    {
        platform.onRefresh = [this] { dlg.UpdateData(false); };
        g_nColumnOrder = 0;
    }
    ~MainWindowTest() override { g_nColumnOrder = 0; }

    // Runs the window until it closes; user(hDlg) acts on it meanwhile. A window that
    // user() leaves open is closed afterwards. Returns the dialog's result.
    INT_PTR Run(const std::function<void(HWND)>& user)
    {
        INT_PTR nResult = 0;
        const DWORD nThread = ::GetCurrentThreadId();
        RunWithUser([&] { nResult = dlg.DoModal(); },
                    [&] {
                        HWND hDlg = WaitForThreadDialog(nThread);
                        if (!hDlg) {
                            ADD_FAILURE() << "the main window did not open";
                            return;
                        }
                        user(hDlg);
                        if (::IsWindow(hDlg))
                            ::PostMessageA(hDlg, WM_CLOSE, 0, 0);
                    });
        return nResult;
    }

    // Opens a modal dialog with the main window's button nId and returns it.
    static HWND OpenFrom(HWND hDlg, int nId)
    {
        ClickLater(hDlg, nId);
        HWND hChild = WaitForOwnedDialog(hDlg);
        EXPECT_NE(hChild, nullptr) << "no dialog opened from button " << nId;
        return hChild;
    }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::string path = dir.File(name);
        telvar_test::WriteBytes(path, bytes);
        return path;
    }

    telvar_test::ScratchDir dir;
    telvar_test::FakePlatform platform;
    TestableTelvarDlg dlg;
};

}  // namespace telvar_ui_test
