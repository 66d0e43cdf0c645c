#pragma once

#include "support/ProgramResources.h"

// The main window's dialog and its controls.
#define IDD_HOSTSWITCH_DIALOG 102
#define IDC_CHANGE 1000
#define IDC_SERVERNAME 1001
#define IDC_LABEL 1002

// Texts of the message boxes.
#define IDS_NO_ADMINISTRATOR 102
#define IDS_LOG_UNAVAILABLE 103
#define IDS_RESTART_QUESTION 104
#define IDS_CHANGE_INCOMPLETE 105
#define IDS_DLL_UNAVAILABLE 106
#define IDS_BAD_COMMAND 107
#define IDS_LOG_LOST 108
#define IDS_CHANGE_IN_PROGRESS 109

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
