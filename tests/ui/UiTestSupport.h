// Helpers for driving real dialogs in tests: finding windows, reading them back in
// dialog units, and acting as the user from a second thread while the test's thread
// runs a modal dialog, with a watchdog so that a stuck dialog fails instead of hanging.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NativePath.h"

namespace telvar_ui_test {

// Test sources are UTF-8; the program's texts are in the ANSI code page (GBK here).
inline std::string Ansi(const char* utf8)
{
    int nWide = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(nWide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), nWide);
    int nAnsi = ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<size_t>(nAnsi), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, ansi.data(), nAnsi, nullptr, nullptr);
    ansi.resize(ansi.size() - 1);
    return ansi;
}

using telvar_test::NativePath;

// The text of any window, also of another process (where GetWindowText would give only
// the caption that the system keeps, not an edit control's contents).
inline std::string Text(HWND hWnd)
{
    char szText[1024] = "";
    ::SendMessageA(hWnd, WM_GETTEXT, sizeof szText, reinterpret_cast<LPARAM>(szText));
    return szText;
}

inline std::string ClassOf(HWND hWnd)
{
    char szClass[256] = "";
    ::GetClassNameA(hWnd, szClass, sizeof szClass);
    return szClass;
}

inline std::string ItemText(HWND hDlg, int nId)
{
    return Text(::GetDlgItem(hDlg, nId));
}

// Polls find() until it gives a window or the time is up.
inline HWND WaitFor(const std::function<HWND()>& find, DWORD nTimeoutMs = 10000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        if (HWND hWnd = find())
            return hWnd;
        if (std::chrono::steady_clock::now() > deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline bool WaitUntil(const std::function<bool()>& done, DWORD nTimeoutMs = 10000)
{
    return WaitFor([&] { return done() ? ::GetDesktopWindow() : nullptr; }, nTimeoutMs) != nullptr;
}

// Visible top-level dialog windows that match pred.
inline HWND FindTopDialog(const std::function<bool(HWND)>& pred)
{
    struct Search
    {
        const std::function<bool(HWND)>* pred;
        HWND found;
    } search{&pred, nullptr};
    // Windows calls back with its own (stdcall) convention on 32-bit: a named CALLBACK
    // function, not a lambda.
    struct Callback
    {
        static BOOL CALLBACK Visit(HWND hWnd, LPARAM lParam)
        {
            auto* s = reinterpret_cast<Search*>(lParam);
            if (::IsWindowVisible(hWnd) && ClassOf(hWnd) == "#32770" && (*s->pred)(hWnd)) {
                s->found = hWnd;
                return FALSE;
            }
            return TRUE;
        }
    };
    ::EnumWindows(&Callback::Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The dialog that a thread shows on its own (not owned by another window).
inline HWND WaitForThreadDialog(DWORD nThreadId)
{
    return WaitFor([=] {
        return FindTopDialog(
            [=](HWND h) { return ::GetWindowThreadProcessId(h, nullptr) == nThreadId && !::GetWindow(h, GW_OWNER); });
    });
}

// A modal dialog opened over hOwner (a dialog of ours, a file dialog, a message box).
inline HWND WaitForOwnedDialog(HWND hOwner, DWORD nTimeoutMs = 10000)
{
    return WaitFor([=] { return FindTopDialog([=](HWND h) { return ::GetWindow(h, GW_OWNER) == hOwner; }); },
                   nTimeoutMs);
}

inline bool WaitForClosed(HWND hWnd)
{
    return WaitUntil([=] { return !::IsWindow(hWnd); });
}

// Waits until the modal dialog hChild over hOwner is gone and the code that ran it has
// carried on: a message sent to the owner is handled only once its thread is back in
// the owner's message loop.
inline bool WaitForReturnFrom(HWND hChild, HWND hOwner)
{
    if (!WaitForClosed(hChild))
        return false;
    ::SendMessageA(hOwner, WM_NULL, 0, 0);
    return true;
}

// Presses a button and returns when its handler has finished: for handlers that
// open no modal window.
inline void Click(HWND hDlg, int nId)
{
    HWND hButton = ::GetDlgItem(hDlg, nId);
    ASSERT_NE(hButton, nullptr) << "no control " << nId;
    ::SendMessageA(hButton, BM_CLICK, 0, 0);
}

// Presses a button without waiting: for handlers that open a modal window.
inline void ClickLater(HWND hDlg, int nId)
{
    HWND hButton = ::GetDlgItem(hDlg, nId);
    ASSERT_NE(hButton, nullptr) << "no control " << nId;
    ::PostMessageA(hButton, BM_CLICK, 0, 0);
}

// A key as the keyboard would deliver it to the control that has the focus.
inline void PressKey(HWND hCtl, WPARAM nVirtKey)
{
    ::PostMessageA(hCtl, WM_KEYDOWN, nVirtKey, 1);
    ::PostMessageA(hCtl, WM_KEYUP, nVirtKey, 0xC0000001);
}

inline void SetFocusTo(HWND hDlg, int nId)
{
    ::SendMessageA(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(hDlg, nId)), TRUE);
}

inline HWND FocusOf(DWORD nThreadId)
{
    GUITHREADINFO gti = {};
    gti.cbSize = sizeof gti;
    return ::GetGUIThreadInfo(nThreadId, &gti) ? gti.hwndFocus : nullptr;
}

inline BOOL CALLBACK CancelWindow(HWND hWnd, LPARAM)
{
    ::PostMessageA(hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return TRUE;
}

// Runs modal() on this thread (it shows a modal dialog and returns when the dialog
// has closed) while user() acts from a second thread. If the dialog is still open
// after the time limit, every window of this thread is told to cancel and the test
// fails; if even that does not end it, the test program stops.
inline void RunWithUser(const std::function<void()>& modal, const std::function<void()>& user, DWORD nTimeoutMs = 30000)
{
    const DWORD nUiThread = ::GetCurrentThreadId();
    std::mutex mutex;
    std::condition_variable cv;
    bool bDone = false;
    std::atomic<bool> bTimedOut{false};

    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (cv.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), [&] { return bDone; }))
            return;
        bTimedOut = true;
        for (int nTry = 0; nTry < 50 && !bDone; ++nTry) {
            lock.unlock();
            ::EnumThreadWindows(nUiThread, &CancelWindow, 0);
            lock.lock();
            cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return bDone; });
        }
        if (!bDone) {
            std::fprintf(stderr, "watchdog: a dialog did not close; stopping the test program\n");
            std::fflush(stderr);
            std::_Exit(3);
        }
    });
    std::thread actor([&] { user(); });

    modal();
    {
        std::lock_guard<std::mutex> lock(mutex);
        bDone = true;
    }
    cv.notify_all();
    actor.join();
    watchdog.join();
    EXPECT_FALSE(bTimedOut) << "the dialog was still open after " << nTimeoutMs << " ms";
}

// What a control of a dialog template says, in dialog units.
struct ControlLayout
{
    int nId;
    const char* pszClass;
    const char* pszText;  // UTF-8; null: not compared (an icon)
    DWORD nStyle;         // style bits that must be set
    DWORD nStyleAbsent;   // style bits that must be clear
    int x, y, cx, cy;
};

// Checks the dialog's children against the expected layouts, in template (= tab and z) order.
inline void ExpectControls(HWND hDlg, const std::vector<ControlLayout>& layouts)
{
    std::vector<HWND> children;
    for (HWND h = ::GetWindow(hDlg, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT))
        children.push_back(h);
    ASSERT_EQ(children.size(), layouts.size());
    for (size_t i = 0; i < layouts.size(); ++i) {
        const ControlLayout& want = layouts[i];
        HWND h = children[i];
        SCOPED_TRACE("control #" + std::to_string(i) + " (id " + std::to_string(want.nId) + ")");
        EXPECT_EQ(static_cast<int>(static_cast<short>(::GetDlgCtrlID(h))), want.nId);
        EXPECT_STRCASEEQ(ClassOf(h).c_str(), want.pszClass);
        if (want.pszText) {
            EXPECT_EQ(Text(h), Ansi(want.pszText));
        }
        DWORD nStyle = static_cast<DWORD>(::GetWindowLongA(h, GWL_STYLE));
        EXPECT_EQ(nStyle & want.nStyle, want.nStyle) << std::hex << "style 0x" << nStyle;
        EXPECT_EQ(nStyle & want.nStyleAbsent, 0u) << std::hex << "style 0x" << nStyle;

        // The dialog manager converts place and size separately, each rounded.
        RECT rcPlace = {want.x, want.y, want.cx, want.cy};
        ::MapDialogRect(hDlg, &rcPlace);
        RECT rcExpected = {rcPlace.left, rcPlace.top, rcPlace.left + rcPlace.right, rcPlace.top + rcPlace.bottom};
        RECT rc;
        ::GetWindowRect(h, &rc);
        ::MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
        if ((nStyle & SS_TYPEMASK) == SS_ICON && want.pszText == nullptr) {
            // An icon control takes the size of its icon; only its place is fixed.
            EXPECT_EQ(rc.left, rcExpected.left);
            EXPECT_EQ(rc.top, rcExpected.top);
        } else {
            EXPECT_EQ(rc.left, rcExpected.left);
            EXPECT_EQ(rc.top, rcExpected.top);
            EXPECT_EQ(rc.right, rcExpected.right);
            EXPECT_EQ(rc.bottom, rcExpected.bottom);
        }
    }
}

struct DialogLayout
{
    const char* pszCaption;  // UTF-8
    int cx, cy;              // client size in dialog units
    const char* pszFace;     // UTF-8
    int nPoints;
    DWORD nStyle;
    DWORD nStyleAbsent;
};

inline void ExpectDialog(HWND hDlg, const DialogLayout& want)
{
    EXPECT_EQ(Text(hDlg), Ansi(want.pszCaption));
    RECT rcExpected = {0, 0, want.cx, want.cy};
    ::MapDialogRect(hDlg, &rcExpected);
    RECT rc;
    ::GetClientRect(hDlg, &rc);
    EXPECT_EQ(rc.right, rcExpected.right);
    EXPECT_EQ(rc.bottom, rcExpected.bottom);

    DWORD nStyle = static_cast<DWORD>(::GetWindowLongA(hDlg, GWL_STYLE));
    EXPECT_EQ(nStyle & want.nStyle, want.nStyle) << std::hex << "style 0x" << nStyle;
    EXPECT_EQ(nStyle & want.nStyleAbsent, 0u) << std::hex << "style 0x" << nStyle;

    HFONT hFont = reinterpret_cast<HFONT>(::SendMessageA(hDlg, WM_GETFONT, 0, 0));
    LOGFONTA lf = {};
    ASSERT_NE(hFont, nullptr);
    ::GetObjectA(hFont, sizeof lf, &lf);
    EXPECT_EQ(std::string(lf.lfFaceName), Ansi(want.pszFace));
    HDC hDC = ::GetDC(nullptr);
    int nHeight = -::MulDiv(want.nPoints, ::GetDeviceCaps(hDC, LOGPIXELSY), 72);
    ::ReleaseDC(nullptr, hDC);
    EXPECT_EQ(lf.lfHeight, nHeight);
}

// Where a window is centred: over rcOuter, as far as the window fits.
inline void ExpectCentredOver(HWND hWnd, const RECT& rcOuter)
{
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    EXPECT_NEAR((rc.left + rc.right) / 2, (rcOuter.left + rcOuter.right) / 2, 2);
    EXPECT_NEAR((rc.top + rc.bottom) / 2, (rcOuter.top + rcOuter.bottom) / 2, 2);
}

}  // namespace telvar_ui_test

namespace telvar_ui_test {

// A small job of the download software, as bytes: GBK point names and codes, a point
// measured twice and a point without coordinates.
struct SampleJob
{
    // 控制点 (control point) and 电杆 (power pole) in GBK.
    static constexpr const char* kControlPoint = "\xBF\xD8\xD6\xC6\xB5\xE3";
    static constexpr const char* kPole = "\xB5\xE7\xB8\xCB";

    static std::string Measurement()
    {
        return std::string("KRT-500 v3.0\r\n") + "STN " + kControlPoint + ",1.500,CTRL\r\n" +
               "BKB K2,0.0000,0.0000\r\n" + "BS K2,1.600,\r\n" + "SS 101,1.600," + kPole + "\r\n" +
               "SS 102,1.600,DL\r\n" + "FS K2,1.600,\r\n";
    }
    static std::string Coordinates()
    {
        return std::string("KRT-520 v3.0\r\n") + kControlPoint + ",3512045.318,502316.774,48.215\r\n" +
               "K2,3512190.552,502360.105,47.902\r\n" + "101,3512070.914,502340.286,48.611\r\n";
    }
    // First line of the combined file in column orders 0 and 3.
    static std::string FirstLineOrder0()
    {
        return std::string(kControlPoint) + ",CTRL,3512045.318,502316.774,48.215\r\n";
    }
    static std::string FirstLineOrder3()
    {
        return std::string(kControlPoint) + ",502316.774,3512045.318,48.215,CTRL\r\n";
    }
};

}  // namespace telvar_ui_test
