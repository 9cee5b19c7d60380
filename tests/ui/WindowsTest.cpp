// The three windows as they are shown: controls, texts, identifiers, styles, places and
// fonts read back from the running dialogs, and the main window's initial state.
#include <windows.h>

#include <cstdlib>

#include "MainWindowFixture.h"
#include "WinPlatform.h"
#include "TelvarVersion.h"
#include "resource.h"

using namespace telvar_ui_test;

namespace {

constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kText = SS_LEFT | WS_VISIBLE;
constexpr DWORD kPathEdit = ES_AUTOHSCROLL | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kEditNever = ES_READONLY | ES_MULTILINE;
constexpr DWORD kGroupBox = BS_GROUPBOX | WS_VISIBLE;
constexpr DWORD kFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kNoBoxes = WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME;

const std::vector<ControlLayout> kMainControls = {
    {1000, "Button", "浏览", kPush, BS_DEFPUSHBUTTON, 223, 37, 50, 14},
    {-1, "Static", "测量数据文件：", kText, 0, 23, 44, 57, 8},
    {1001, "Edit", "", kPathEdit, kEditNever, 87, 38, 118, 14},
    {-1, "Static", "坐标数据文件：", kText, 0, 23, 69, 60, 10},
    {1002, "Edit", "", kPathEdit, kEditNever, 88, 65, 117, 15},
    {1003, "Button", "浏览", kPush, BS_DEFPUSHBUTTON, 224, 65, 50, 14},
    {1004, "Button", "浏览", kPush, BS_DEFPUSHBUTTON, 223, 93, 50, 14},
    {-1, "Static", "输出文件：", kText, 0, 37, 97, 41, 8},
    {1006, "Edit", "", kPathEdit, kEditNever, 87, 93, 119, 14},
    {1007, "Button", "开始转换", kPush, BS_DEFPUSHBUTTON, 77, 131, 50, 14},
    {1008, "Button", "关于", kPush, BS_DEFPUSHBUTTON, 78, 157, 50, 14},
    {-1, "Button", "", kGroupBox, WS_TABSTOP, 14, 14, 291, 166},
    {1013, "Button", "输出文件格式", kPush, BS_DEFPUSHBUTTON, 159, 131, 54, 14},
    {1015, "Button", "继续转换", kPush, BS_DEFPUSHBUTTON, 159, 157, 55, 14},
};

constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_VISIBLE;
// A radio button takes the tab stop while it is checked, whatever its template says,
// so the template's "no tab stop" cannot be read back.

const std::vector<ControlLayout> kFormatControls = {
    {1, "Button", "确定", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 27, 89, 50, 14},
    {2, "Button", "取消", kPush, 0, 105, 89, 50, 14},
    {1016, "Button", "点号，编码，X坐标，Y坐标，Z坐标", kRadio | WS_GROUP, 0, 22, 32, 135, 10},
    {1017, "Button", "点号，X坐标，Y坐标，Z坐标，编码", kRadio, WS_GROUP, 22, 42, 136, 10},
    {1018, "Button", "点号，编码，Y坐标，X坐标，Z坐标", kRadio, WS_GROUP, 22, 53, 136, 10},
    {1019, "Button", "点号，Y坐标，X坐标，Z坐标，编码", kRadio, WS_GROUP, 22, 63, 136, 10},
    {-1, "Button", "输出格式：", kGroupBox, 0, 15, 13, 152, 72},
};

const std::vector<ControlLayout> kAboutControls = {
    {-1, "Static", nullptr, SS_ICON | WS_VISIBLE, 0, 11, 11, 20, 20},
    {-1, "Static", "v 1.00", kText, 0, 138, 5, 32, 8},
    {-1, "Static", "版权所有 (C) 2026", kText, 0, 43, 7, 74, 8},
    {-1, "Static", "Telvar 开发组  2026年12月", kText, 0, 42, 17, 169, 14},
    {-1, "Static", "技术支持：help@example.com", kText, 0, 43, 30, 112, 8},
    {-1, "Button", "功能:", kGroupBox, 0, 9, 39, 209, 31},
    {-1, "Static",
     "本程序主要功能是:从测量数据文件和坐标数据文件中提取点号,编码,三维坐标,供其他应用程序(如成图软件)直接调用。",
     kText, 0, 14, 48, 200, 18},
    {-1, "Button", "使用如下：", kGroupBox, 0, 9, 71, 209, 56},
    {-1, "Static", "1. 用K-XFER软件下载Selvane全站仪的测量数据和坐标数据。注意一定要选中“写入文本文件”。", kText, 0, 13,
     80, 197, 19},
    {-1, "Static",
     "2. "
     "用本软件转换,点击浏览选择测量数据文件路径,坐标数据文件的路径,保存输出文件的路径,选择完后点击开始转换,"
     "即转换成功。",
     kText, 0, 14, 99, 198, 25},
    {1, "Button", "确定", BS_DEFPUSHBUTTON | WS_VISIBLE, 0, 162, 130, 50, 14},
};

RECT WorkArea()
{
    RECT rc;
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &rc, 0);
    return rc;
}

RECT WindowRect(HWND hWnd)
{
    RECT rc;
    ::GetWindowRect(hWnd, &rc);
    return rc;
}

}  // namespace

TEST_F(MainWindowTest, LayoutIsTheTemplateCentredOnTheScreen)
{
    Run([](HWND hDlg) {
        ExpectDialog(hDlg, {"Varnel VX-310 格式转换", 320, 200, "宋体", 9, kFrame | WS_VISIBLE, kNoBoxes});
        ExpectControls(hDlg, kMainControls);
        ExpectCentredOver(hDlg, WorkArea());
    });
}

TEST_F(MainWindowTest, StartsEmptyWithFocusOnMeasurementBrowseIconsAndAboutItem)
{
    // Left over from an earlier window in the same process: the new window starts afresh.
    g_nColumnOrder = 2;
    dlg.m_converter.m_bMeasureLoaded = 1;
    dlg.m_converter.m_bOutputChosen = 1;
    dlg.m_converter.m_nRecordCount = 7;
    const DWORD nThread = ::GetCurrentThreadId();

    Run([&](HWND hDlg) {
        for (int nId : {IDC_MEASURE_FILE, IDC_COORD_FILE, IDC_OUTPUT_FILE})
            EXPECT_EQ(ItemText(hDlg, nId), "") << nId;
        EXPECT_EQ(FocusOf(nThread), ::GetDlgItem(hDlg, IDC_BROWSE_MEASURE));

        HMENU hMenu = ::GetSystemMenu(hDlg, FALSE);
        ASSERT_NE(hMenu, nullptr);
        int nCount = ::GetMenuItemCount(hMenu);
        ASSERT_GE(nCount, 2);
        EXPECT_EQ(::GetMenuState(hMenu, static_cast<UINT>(nCount - 2), MF_BYPOSITION) & MF_SEPARATOR,
                  static_cast<UINT>(MF_SEPARATOR));
        EXPECT_EQ(::GetMenuItemID(hMenu, nCount - 1), 0x0010u);
        char szItem[128] = "";
        ::GetMenuStringA(hMenu, static_cast<UINT>(nCount - 1), szItem, sizeof szItem, MF_BYPOSITION);
        EXPECT_EQ(std::string(szItem), Ansi("关于 Telvar(&A)..."));

        ASSERT_NE(dlg.m_hIcon, nullptr);
        EXPECT_EQ(::SendMessageA(hDlg, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(dlg.m_hIcon));
        EXPECT_EQ(::SendMessageA(hDlg, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(dlg.m_hIcon));
        EXPECT_EQ(::SendMessageA(hDlg, WM_QUERYDRAGICON, 0, 0), reinterpret_cast<LRESULT>(dlg.m_hIcon));
    });

    EXPECT_EQ(g_nColumnOrder, 0);
    EXPECT_EQ(dlg.m_converter.m_bMeasureLoaded, 0);
    EXPECT_EQ(dlg.m_converter.m_bCoordLoaded, 0);
    EXPECT_EQ(dlg.m_converter.m_bOutputChosen, 0);
    EXPECT_EQ(dlg.m_converter.m_nRecordCount, 0);
}

// A dialog opened from the main window: its template and controls, centred over the main
// window; then closed with the button `nCloseId`.
void ExpectOpenOverAndClose(HWND hDlg, HWND hChild, const DialogLayout& layout,
                            const std::vector<ControlLayout>& controls, int nCloseId)
{
    ExpectDialog(hChild, layout);
    ExpectControls(hChild, controls);
    ExpectCentredOver(hChild, WindowRect(hDlg));
    Click(hChild, nCloseId);
    EXPECT_TRUE(WaitForClosed(hChild));
}

TEST_F(MainWindowTest, FormatDialogIsItsTemplateCentredOverTheMainWindow)
{
    Run([](HWND hDlg) {
        HWND hFormat = OpenFrom(hDlg, IDC_OUTPUT_FORMAT);
        if (!hFormat)
            return;
        ExpectOpenOverAndClose(hDlg, hFormat, {"选择输出格式", 180, 115, "System", 10, kFrame, kNoBoxes},
                               kFormatControls, IDCANCEL);
    });
}

TEST_F(MainWindowTest, AboutBoxOpensFromItsButtonAndFromTheSystemMenu)
{
    struct Way
    {
        const char* pszName;
        std::function<void(HWND)> open;
    };
    const std::vector<Way> ways = {
        {"button 1008", [](HWND hDlg) { ClickLater(hDlg, IDC_ABOUT); }},
        {"system menu", [](HWND hDlg) { ::PostMessageA(hDlg, WM_SYSCOMMAND, 0x0010, 0); }},
    };
    Run([&](HWND hDlg) {
        for (const Way& way : ways) {
            SCOPED_TRACE(way.pszName);
            way.open(hDlg);
            HWND hAbout = WaitForOwnedDialog(hDlg);
            ASSERT_NE(hAbout, nullptr);
            ExpectOpenOverAndClose(hDlg, hAbout, {"关于", 227, 147, "宋体", 10, kFrame, kNoBoxes}, kAboutControls,
                                   IDOK);
        }
    });
}

// Every text of a dialog fits its control as the control draws it, in the control's own
// font at the display's DPI: a static text within its box (wrapped at words, as SS_LEFT
// draws it), a button's caption on one line beside the radio button's circle.
void ExpectTextsFit(HWND hDlg)
{
    const int nDpi = static_cast<int>(::GetDpiForWindow(hDlg));
    for (HWND h = ::GetWindow(hDlg, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        const std::string text = Text(h);
        const DWORD nStyle = static_cast<DWORD>(::GetWindowLongA(h, GWL_STYLE));
        const bool bStatic = ClassOf(h) == "Static";
        if (text.empty() || (bStatic && (nStyle & SS_TYPEMASK) == SS_ICON))
            continue;
        SCOPED_TRACE(text + " at " + std::to_string(nDpi) + " DPI");
        RECT rc;
        ::GetClientRect(h, &rc);
        HDC hDC = ::GetDC(h);
        HGDIOBJ hOld = ::SelectObject(hDC, reinterpret_cast<HGDIOBJ>(::SendMessageA(h, WM_GETFONT, 0, 0)));
        RECT need = {0, 0, rc.right, 0};
        if (bStatic) {
            ::DrawTextA(hDC, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
            EXPECT_LE(need.right, rc.right);
            EXPECT_LE(need.bottom, rc.bottom) << "wrapped to more lines than the box holds";
        } else {
            ::DrawTextA(hDC, text.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE);
            const DWORD nType = nStyle & BS_TYPEMASK;
            // The circle of a radio button and the gap after it; the frame of a push button.
            int nBeside = 0;
            if (nType == BS_AUTORADIOBUTTON || nType == BS_RADIOBUTTON)
                nBeside = ::GetSystemMetricsForDpi(SM_CXMENUCHECK, nDpi) + ::MulDiv(4, nDpi, 96);
            else if (nType == BS_PUSHBUTTON || nType == BS_DEFPUSHBUTTON)
                nBeside = 2 * ::GetSystemMetricsForDpi(SM_CXEDGE, nDpi) + ::MulDiv(4, nDpi, 96);
            EXPECT_LE(need.right + nBeside, rc.right);
            EXPECT_LE(need.bottom, rc.bottom);
        }
        ::SelectObject(hDC, hOld);
        ::ReleaseDC(h, hDC);
    }
}

TEST_F(MainWindowTest, EveryTextFitsItsControl)
{
    Run([](HWND hDlg) {
        {
            SCOPED_TRACE("main window");
            ExpectTextsFit(hDlg);
        }
        for (int nId : {IDC_OUTPUT_FORMAT, IDC_ABOUT}) {
            SCOPED_TRACE(nId);
            HWND hChild = OpenFrom(hDlg, nId);
            ASSERT_NE(hChild, nullptr);
            ExpectTextsFit(hChild);
            ::PostMessageA(hChild, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            ASSERT_TRUE(WaitForReturnFrom(hChild, hDlg));
        }
    });
}

// The bytes of one of the resources of hModule (this program when null), or null.
static const BYTE* ResourceBytes(int nId, int nType, HMODULE hModule = nullptr)
{
    if (!hModule)
        hModule = ::GetModuleHandleA(nullptr);
    HRSRC hRes = ::FindResourceA(hModule, MAKEINTRESOURCEA(nId), MAKEINTRESOURCEA(nType));
    return hRes ? static_cast<const BYTE*>(::LockResource(::LoadResource(hModule, hRes))) : nullptr;
}

TEST(ApplicationResources, IconOfTelvarExeHasImagesOf16_24_32_48And256Pixels)
{
    HMODULE hExe = ::LoadLibraryExA(NativePath(TELVAR_EXE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(hExe, nullptr) << TELVAR_EXE;
    const BYTE* pDir = ResourceBytes(IDR_MAINFRAME, 14, hExe);  // RT_GROUP_ICON
    ASSERT_NE(pDir, nullptr);
    // GRPICONDIR: reserved, type, count; then 14-byte entries: width, height (0 for 256),
    // colours, reserved, planes, bits per pixel, size, id of the RT_ICON image.
    WORD nCount = *reinterpret_cast<const WORD*>(pDir + 4);
    std::vector<std::pair<int, int>> sizes;
    for (WORD i = 0; i < nCount; ++i) {
        const BYTE* pEntry = pDir + 6 + 14 * i;
        const int cx = pEntry[0] ? pEntry[0] : 256;
        const int cy = pEntry[1] ? pEntry[1] : 256;
        sizes.emplace_back(cx, cy);
        SCOPED_TRACE(cx);
        EXPECT_EQ(*reinterpret_cast<const WORD*>(pEntry + 6), 32) << "bits per pixel";
        const BYTE* pImage = ResourceBytes(*reinterpret_cast<const WORD*>(pEntry + 12), 3, hExe);  // RT_ICON
        ASSERT_NE(pImage, nullptr);
        // The 256-pixel image is stored as PNG, the small ones as bitmaps, as Windows and
        // Explorer expect.
        const bool bPng = std::string(reinterpret_cast<const char*>(pImage), 8) == "\x89PNG\r\n\x1a\n";
        EXPECT_EQ(bPng, cx == 256);
    }
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {256, 256}}));
    ::FreeLibrary(hExe);
}

// What the dialog template of the About box stores for its icon control: windres writes
// an ICON statement as 0 x 0, whatever size the script gives.
TEST(ApplicationResources, AboutBoxTemplateGivesTheIconTwentyByTwentyUnits)
{
    const BYTE* pBegin = ResourceBytes(IDD_ABOUTBOX, 5);  // RT_DIALOG
    ASSERT_NE(pBegin, nullptr);
    const auto* pDlg = reinterpret_cast<const DLGTEMPLATE*>(pBegin);
    ASSERT_NE(HIWORD(pDlg->style), 0xFFFF) << "an extended template";

    // After the fixed part: menu, class and caption (each an ordinal or a string), then
    // the font when the template has one.
    const WORD* p = reinterpret_cast<const WORD*>(pDlg + 1);
    const auto skipNameOrOrdinal = [](const WORD* q) {
        if (*q == 0xFFFF)
            return q + 2;
        while (*q++)
            ;
        return q;
    };
    p = skipNameOrOrdinal(skipNameOrOrdinal(skipNameOrOrdinal(p)));
    if (pDlg->style & DS_SETFONT)
        p = skipNameOrOrdinal(p + 1);

    int nIcons = 0;
    for (WORD i = 0; i < pDlg->cdit; ++i) {
        const BYTE* pItemStart = pBegin + ((reinterpret_cast<const BYTE*>(p) - pBegin + 3) & ~3);
        const auto* pItem = reinterpret_cast<const DLGITEMTEMPLATE*>(pItemStart);
        // The class is the ordinal 0x0082 or the name "Static", in any letter case.
        const WORD* pClass = reinterpret_cast<const WORD*>(pItem + 1);
        std::string className;
        for (const WORD* q = pClass; pClass[0] != 0xFFFF && *q; ++q)
            className += static_cast<char>(*q >= 'A' && *q <= 'Z' ? *q + ('a' - 'A') : *q);
        const bool bStatic = (pClass[0] == 0xFFFF && pClass[1] == 0x0082) || className == "static";
        const WORD* pTitle = skipNameOrOrdinal(pClass);
        if (bStatic && (pItem->style & SS_TYPEMASK) == SS_ICON) {
            ++nIcons;
            EXPECT_EQ(pItem->x, 11);
            EXPECT_EQ(pItem->y, 11);
            EXPECT_EQ(pItem->cx, 20);
            EXPECT_EQ(pItem->cy, 20);
            EXPECT_EQ(pTitle[0], 0xFFFF);
            EXPECT_EQ(pTitle[1], IDR_MAINFRAME);
        }
        p = skipNameOrOrdinal(pTitle);
        p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p + 1) + *p);  // creation data
    }
    EXPECT_EQ(nIcons, 1);
}

TEST(ApplicationResources, VersionOfTelvarExe)
{
    DWORD nHandle = 0;
    DWORD nSize = ::GetFileVersionInfoSizeA(NativePath(TELVAR_EXE).c_str(), &nHandle);
    ASSERT_GT(nSize, 0u) << TELVAR_EXE;
    std::vector<BYTE> info(nSize);
    ASSERT_TRUE(::GetFileVersionInfoA(NativePath(TELVAR_EXE).c_str(), 0, nSize, info.data()));

    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT nLength = 0;
    ASSERT_TRUE(::VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&pFixed), &nLength));
    EXPECT_EQ(pFixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(pFixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(pFixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(pFixed->dwProductVersionLS, 0x00000001u);

    WORD* pTranslation = nullptr;
    ASSERT_TRUE(
        ::VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pTranslation), &nLength));
    ASSERT_GE(nLength, 4u);
    EXPECT_EQ(pTranslation[0], 0x0804);
    EXPECT_EQ(pTranslation[1], 1200);

    const std::pair<const char*, const char*> values[] = {
        {"InternalName", "Telvar"},       {"OriginalFilename", "Telvar.EXE"},      {"FileVersion", "1, 0, 0, 1"},
        {"ProductVersion", "1, 0, 0, 1"}, {"FileVersion", TELVAR_VERSION_RC_TEXT},  // the project's version, from one
                                                                                    // place
    };
    for (const auto& [pszName, pszValue] : values) {
        char* pszText = nullptr;
        std::string query = std::string("\\StringFileInfo\\080404b0\\") + pszName;
        ASSERT_TRUE(::VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&pszText), &nLength))
            << pszName;
        EXPECT_STREQ(pszText, pszValue) << pszName;
    }
}

TEST(WinPlatform, FiltersBecomeNulSeparatedPairs)
{
    using namespace std::string_literals;
    EXPECT_EQ(FilterForFileDialog("*.raw|*.raw|*.*|*.*"), "*.raw\0*.raw\0*.*\0*.*\0\0"s);
    EXPECT_EQ(FilterForFileDialog("*.txt|*.txt"), "*.txt\0*.txt\0\0"s);
    EXPECT_EQ(FilterForFileDialog("*.txt|*.txt|"), "*.txt\0*.txt\0\0"s);
}

TEST(WineEnvironment, DisplayHasTheDpiTheRunAsksFor)
{
    // scripts/test-windows.sh runs one build's tests at 96 DPI and the other's at 144.
    const char* pszDpi = std::getenv("TELVAR_TEST_DPI");
    if (!pszDpi || !*pszDpi)
        GTEST_SKIP() << "TELVAR_TEST_DPI is not set: the tests run at the prefix's DPI, " << ::GetDpiForSystem();
    EXPECT_EQ(::GetDpiForSystem(), static_cast<UINT>(std::atoi(pszDpi)));
}

TEST(WineEnvironment, AnsiCodePageIsGbk)
{
    // The program's texts and the test data assume the users' code page.
    EXPECT_EQ(::GetACP(), 936u);
}
