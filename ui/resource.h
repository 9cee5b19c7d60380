// Resource identifiers shared by Telvar.rc and the sources.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_TELVAR_DIALOG 102
#define IDR_MAINFRAME 128
#define IDD_XZ_DIALOG 133

#define IDM_ABOUTBOX 0x0010

// Main window
#define IDC_BROWSE_MEASURE 1000
#define IDC_MEASURE_FILE 1001
#define IDC_COORD_FILE 1002
#define IDC_BROWSE_COORD 1003
#define IDC_BROWSE_OUTPUT 1004
#define IDC_OUTPUT_FILE 1006
#define IDC_START_CONVERT 1007
#define IDC_ABOUT 1008
#define IDC_OUTPUT_FORMAT 1013
#define IDC_CONTINUE_CONVERT 1015

// Output format dialog: radio button IDC_FORMAT_0 + n stands for column order n.
#define IDC_FORMAT_0 1016
#define IDC_FORMAT_1 1017
#define IDC_FORMAT_2 1018
#define IDC_FORMAT_3 1019

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
