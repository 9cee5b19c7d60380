// The dialog layer itself: what happens when a handler fails.
#include <windows.h>

#include <stdexcept>

#include "AboutDlg.h"
#include "UiTestSupport.h"

using namespace telvar_ui_test;

namespace {

// An About box whose OK handler fails.
class FailingDlg : public CAboutDlg
{
protected:
    bool OnCommand(WORD nId, WORD nCode) override
    {
        // Only OK throws; Cancel still reaches the base class, so the test can close the dialog
        // afterwards.
        if (nId == IDOK)
            throw std::runtime_error("the handler failed");
        return CAboutDlg::OnCommand(nId, nCode);
    }
};

}  // namespace

TEST(DialogLayer, ExceptionFromAHandlerIsReportedAndTheDialogGoesOn)
{
    FailingDlg dlg;
    INT_PTR nResult = 0;
    // Taken here, on the thread that calls DoModal, because the user's steps find the dialog by
    // its thread.
    const DWORD nThread = ::GetCurrentThreadId();
    RunWithUser([&] { nResult = dlg.DoModal(); },
                [&] {
                    HWND hDlg = WaitForThreadDialog(nThread);
                    ASSERT_NE(hDlg, nullptr);
                    // The handler's failure brings up a box that these same steps must close, so
                    // they cannot wait for the click to finish.
                    ClickLater(hDlg, IDOK);
                    HWND hBox = WaitForOwnedDialog(hDlg);
                    ASSERT_NE(hBox, nullptr) << "the failure was not reported";
                    EXPECT_EQ(Text(hBox), win::ExecutableTitle());
                    bool bFound = false;
                    // Searches every direct child of the box, so the check depends on no control
                    // ID.
                    for (HWND h = ::GetWindow(hBox, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT))
                        bFound = bFound || Text(h).find("the handler failed") != std::string::npos;
                    EXPECT_TRUE(bFound) << "the message does not name the failure";
                    ClickLater(hBox, IDOK);
                    ASSERT_TRUE(WaitForReturnFrom(hBox, hDlg));
                    EXPECT_TRUE(::IsWindowVisible(hDlg));
                    ::PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                });
    // IDCANCEL (2) differs from both the initial 0 and IDOK (1), so the failed OK did not end the
    // dialog.
    EXPECT_EQ(nResult, IDCANCEL);
}
