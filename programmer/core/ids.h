// Resource, control and command ids of the programmer's windows. The Qt windows use them as object names
// and command numbers, so the core and the windows speak of the same items.
#pragma once

namespace programmer {

// Windows and resources.
constexpr int IDI_MAIN = 101;
constexpr int IDR_MAINMENU = 102;
constexpr int IDD_MAIN = 103;
constexpr int IDD_PROGRESS = 104;

// Controls of the main window.
constexpr int IDC_OSC_GROUP = 1000;
constexpr int IDC_OSC_RC = 1001;
constexpr int IDC_OSC_INTERNAL = 1002;
constexpr int IDC_OSC_XTAL_HIGH = 1003;
constexpr int IDC_OSC_XTAL_LOW = 1004;
constexpr int IDC_STARTUP_DELAY = 1005;
constexpr int IDC_PROGRAM = 1007;
constexpr int IDC_RESET = 1008;
constexpr int IDC_EXIT = 1009;

// Controls of the progress window.
constexpr int IDC_PHASE_TEXT = 1006;
constexpr int IDC_CANCEL = 1010;
constexpr int IDC_PROGRESS = 1011;

// Menu commands.
constexpr int IDM_OPEN = 40001;
constexpr int IDM_EXIT = 40002;
constexpr int IDM_FIND_DEVICES = 40003;
constexpr int IDM_DEVICE1 = 40004;
constexpr int IDM_DEVICE2 = 40005;
constexpr int IDM_DEVICE3 = 40006;
constexpr int IDM_DEVICE4 = 40007;
constexpr int IDM_ABOUT = 40008;

// Ids the dialog manager sends for Esc and Enter; the main window ignores both.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Item i of "Открыть порт" belongs to list position i.
constexpr int DeviceMenuIds[4] = {IDM_DEVICE1, IDM_DEVICE2, IDM_DEVICE3, IDM_DEVICE4};

}  // namespace programmer
