// The names of the main form's controls and menu items. The names are the form's own ("Edit1", "N12"):
// the Qt form's object names, and what the system's documentation calls them. Code that addresses a
// control through FormView spells it with the constant that says what the control is, so a mistyped
// name does not compile; MemoryFormView refuses any name that is not listed here.
#pragma once

#include <array>
#include <string_view>

namespace configurator::form_names {

// --- the descriptor -------------------------------------------------------------------------------------
inline constexpr std::string_view kVendorIdEdit = "Edit1";  // read-only until unlocked (Edit1DblClick)
inline constexpr std::string_view kProductIdEdit = "Edit2";
inline constexpr std::string_view kManufacturerEdit = "Edit3";
inline constexpr std::string_view kManufacturerIdEdit = "Edit4";
inline constexpr std::string_view kDescriptionEdit = "Edit5";
inline constexpr std::string_view kSerialNumberEdit = "Edit6";
inline constexpr std::string_view kMaxPowerEdit = "Edit7";
inline constexpr std::string_view kPnpCombo = "ComboBox1";    // Запрещено / Разрешено
inline constexpr std::string_view kPowerCombo = "ComboBox2";  // От USB / От устройства
inline constexpr std::string_view kRemoteWakeupCombo = "ComboBox3";  // Невозможно / Возможно
inline constexpr std::string_view kUsbVersionCombo = "ComboBox8";    // USB 1.1 / USB 2.0 (BM, FT2232C)
inline constexpr std::string_view kSerialNumberEnableCheck = "CheckBox3";  // BM, FT2232C

inline constexpr std::string_view kVendorIdLabel = "Label1";
inline constexpr std::string_view kProductIdLabel = "Label2";
inline constexpr std::string_view kManufacturerLabel = "Label3";
inline constexpr std::string_view kManufacturerIdLabel = "Label4";
inline constexpr std::string_view kDescriptionLabel = "Label5";
inline constexpr std::string_view kSerialNumberLabel = "Label6";
inline constexpr std::string_view kMaxPowerLabel = "Label7";
inline constexpr std::string_view kPnpLabel = "Label8";
inline constexpr std::string_view kPowerLabel = "Label9";
inline constexpr std::string_view kRemoteWakeupLabel = "Label10";
inline constexpr std::string_view kUsbVersionLabel = "Label15";

// --- the FT2232C channels (GroupBox1 holds a group box per channel) -----------------------------------
inline constexpr std::string_view kChannelsGroup = "GroupBox1";
inline constexpr std::string_view kChannelAGroup = "GroupBox2";
// Each mode list: 232 UART / 245 FIFO / CPU FIFO / Fast Serial; each driver list: D2XX-Driver / VCP-Driver.
inline constexpr std::string_view kChannelAModeCombo = "ComboBox6";
inline constexpr std::string_view kChannelADriverCombo = "ComboBox4";
inline constexpr std::string_view kChannelAHighCurrentCheck = "CheckBox1";
inline constexpr std::string_view kChannelAModeLabel = "Label12";
inline constexpr std::string_view kChannelADriverLabel = "Label11";
inline constexpr std::string_view kChannelBGroup = "GroupBox3";
inline constexpr std::string_view kChannelBModeCombo = "ComboBox7";
inline constexpr std::string_view kChannelBDriverCombo = "ComboBox5";
inline constexpr std::string_view kChannelBHighCurrentCheck = "CheckBox2";
inline constexpr std::string_view kChannelBModeLabel = "Label14";
inline constexpr std::string_view kChannelBDriverLabel = "Label13";

// --- the User Area and the rest of the form ----------------------------------------------------------
inline constexpr std::string_view kUserAreaMemo = "Memo1";
inline constexpr std::string_view kUserAreaLabel = "Label19";  // its caption carries the area's size
inline constexpr std::string_view kUserAreaWarningText = "StaticText1";
inline constexpr std::string_view kDumpButton = "Button1";  // hidden until shown by the dump's key

// --- the menu ------------------------------------------------------------------------------------------
inline constexpr std::string_view kFileMenu = "A1";
inline constexpr std::string_view kSearchItem = "N10";
inline constexpr std::string_view kOpenPortMenu = "N9";
inline constexpr std::string_view kDevice1Item = "N11";
inline constexpr std::string_view kDevice2Item = "N21";
inline constexpr std::string_view kDevice3Item = "N31";
inline constexpr std::string_view kDevice4Item = "N41";
inline constexpr std::string_view kExitItem = "N3";
inline constexpr std::string_view kEepromMenu = "EEPROM1";
inline constexpr std::string_view kEepromReadItem = "N1";
inline constexpr std::string_view kEepromWriteItem = "N2";
inline constexpr std::string_view kEepromEraseItem = "N12";
inline constexpr std::string_view kUserAreaMenu = "UserArea1";
inline constexpr std::string_view kUserAreaReadItem = "N6";
inline constexpr std::string_view kUserAreaWriteItem = "N4";
inline constexpr std::string_view kUserAreaClearItem = "N5";
inline constexpr std::string_view kHelpMenu = "N7";
inline constexpr std::string_view kAboutItem = "N8";

// --- the whole form ------------------------------------------------------------------------------------
// Every control of the form's client area (the status bar's panels go by number, not by name).
inline constexpr auto kControls =
    std::to_array<std::string_view>({kVendorIdEdit,        kProductIdEdit,
                                     kManufacturerEdit,    kManufacturerIdEdit,
                                     kDescriptionEdit,     kSerialNumberEdit,
                                     kMaxPowerEdit,        kPnpCombo,
                                     kPowerCombo,          kRemoteWakeupCombo,
                                     kUsbVersionCombo,     kSerialNumberEnableCheck,
                                     kVendorIdLabel,       kProductIdLabel,
                                     kManufacturerLabel,   kManufacturerIdLabel,
                                     kDescriptionLabel,    kSerialNumberLabel,
                                     kMaxPowerLabel,       kPnpLabel,
                                     kPowerLabel,          kRemoteWakeupLabel,
                                     kUsbVersionLabel,     kChannelsGroup,
                                     kChannelAGroup,       kChannelAModeCombo,
                                     kChannelADriverCombo, kChannelAHighCurrentCheck,
                                     kChannelAModeLabel,   kChannelADriverLabel,
                                     kChannelBGroup,       kChannelBModeCombo,
                                     kChannelBDriverCombo, kChannelBHighCurrentCheck,
                                     kChannelBModeLabel,   kChannelBDriverLabel,
                                     kUserAreaMemo,        kUserAreaLabel,
                                     kUserAreaWarningText, kDumpButton});
// Every item of the main menu, submenus included, in menu order.
inline constexpr auto kMenuItems = std::to_array<std::string_view>(
    {kFileMenu, kSearchItem, kOpenPortMenu, kDevice1Item, kDevice2Item, kDevice3Item, kDevice4Item, kExitItem,
     kEepromMenu, kEepromReadItem, kEepromWriteItem, kEepromEraseItem, kUserAreaMenu, kUserAreaReadItem,
     kUserAreaWriteItem, kUserAreaClearItem, kHelpMenu, kAboutItem});

// --- groups the logic handles together ---------------------------------------------------------------
// The device items of "Открыть порт", in list order (DeviceMenuItems).
inline constexpr auto kDeviceMenuItems =
    std::to_array<std::string_view>({kDevice1Item, kDevice2Item, kDevice3Item, kDevice4Item});
// The EEPROM and User Area items, enabled only while an adapter is open (PortMenuItems).
inline constexpr auto kPortMenuItems =
    std::to_array<std::string_view>({kEepromReadItem, kEepromWriteItem, kEepromEraseItem, kUserAreaReadItem,
                                     kUserAreaWriteItem, kUserAreaClearItem});
// The FT2232C channel controls (ChannelControls).
inline constexpr auto kChannelControls = std::to_array<std::string_view>(
    {kChannelAHighCurrentCheck, kChannelBHighCurrentCheck, kChannelADriverCombo, kChannelBDriverCombo,
     kChannelAModeCombo, kChannelBModeCombo, kChannelADriverLabel, kChannelAModeLabel, kChannelBDriverLabel,
     kChannelBModeLabel});
// The descriptor's edit boxes and drop-down lists, emptied by every device search.
inline constexpr auto kDescriptorEdits =
    std::to_array<std::string_view>({kVendorIdEdit, kProductIdEdit, kManufacturerEdit, kManufacturerIdEdit,
                                     kDescriptionEdit, kSerialNumberEdit, kMaxPowerEdit});
inline constexpr auto kDescriptorCombos = std::to_array<std::string_view>(
    {kPnpCombo, kPowerCombo, kRemoteWakeupCombo, kChannelADriverCombo, kChannelBDriverCombo,
     kChannelAModeCombo, kChannelBModeCombo, kUsbVersionCombo});

}  // namespace configurator::form_names
