#include "XZDlg.h"

#include "ColumnOrders.h"
#include "Converter.h"
#include "resource.h"

CXZDlg::CXZDlg(HWND hParent) : CDialog(IDD_XZ_DIALOG, hParent), m_nFormat(-1) {}

void CXZDlg::DoDataExchange(win::CDataExchange& dx)
{
    CDialog::DoDataExchange(dx);
    win::DDX_Radio(dx, IDC_FORMAT_0, m_nFormat);
}

BOOL CXZDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    m_nFormat = g_nColumnOrder;
    // The order is never stored outside the table; should it be, offer the first one so
    // that OK always stores a valid order. The radio buttons are numbered as the orders.
    int nShown = m_nFormat >= 0 && m_nFormat < kColumnOrderCount ? m_nFormat : 0;
    ::CheckRadioButton(m_hWnd, IDC_FORMAT_0, IDC_FORMAT_0 + kColumnOrderCount - 1, IDC_FORMAT_0 + nShown);
    return TRUE;
}
