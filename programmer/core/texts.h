// The programmer's own texts, shown to the user exactly as written here (UTF-8).
#pragma once

namespace programmer::texts {

// Caption of every error box of the programmer.
inline constexpr const char* kErrorCaption = "Ошибка!";

// Errors of the link.
inline constexpr const char* kNoDevices = "Не найдено ни одного устройства.";
inline constexpr const char* kTooManyDevices = "Количество подключённых устройств > 4.";
inline constexpr const char* kOpenFailed = "Ошибка при открытии порта";
inline constexpr const char* kEepromReadFailed = "Ошибка при чтении EEPROM";
inline constexpr const char* kNotAProgrammer = "Устройство не является программатором Quorin7Box";
inline constexpr const char* kNoPort = "Не выбран порт";
// A set-up call of the open failed (the adapter cannot drive the programmer's lines), or the write of
// "Сброс": this, then the call and its status (CallReturnedText, link.h).
inline constexpr const char* kSetupFailed = "Ошибка при настройке порта: ";
inline constexpr const char* kResetFailed = "Ошибка при сбросе линий: ";

// A run that could not have its adapter's lock (common/adapter_lock.h): this and the reason.
inline constexpr const char* kRunNotStarted = "Программирование не начато: ";

// Errors of the image files.
inline constexpr const char* kFileNotFound = "Не найден файл";

// A library call failed during a run: this, the operation, kCallReturned and the status's name and number.
inline constexpr const char* kAdapterError = "Ошибка адаптера при программировании: ";
inline constexpr const char* kCallReturned = " вернула ";
// The adapter library's names of its statuses 0..18.
inline constexpr const char* kStatusNames[] = {
    "FT_OK",
    "FT_INVALID_HANDLE",
    "FT_DEVICE_NOT_FOUND",
    "FT_DEVICE_NOT_OPENED",
    "FT_IO_ERROR",
    "FT_INSUFFICIENT_RESOURCES",
    "FT_INVALID_PARAMETER",
    "FT_INVALID_BAUD_RATE",
    "FT_DEVICE_NOT_OPENED_FOR_ERASE",
    "FT_DEVICE_NOT_OPENED_FOR_WRITE",
    "FT_FAILED_TO_WRITE_DEVICE",
    "FT_EEPROM_READ_FAILED",
    "FT_EEPROM_WRITE_FAILED",
    "FT_EEPROM_ERASE_FAILED",
    "FT_EEPROM_NOT_PRESENT",
    "FT_EEPROM_NOT_PROGRAMMED",
    "FT_INVALID_ARGS",
    "FT_NOT_SUPPORTED",
    "FT_OTHER_ERROR",
};
// A status beyond the table: this and its number.
inline constexpr const char* kUnknownStatus = "статус ";

// Phase texts of the progress window ("Очистка памяти" is the window's own text until the first report).
inline constexpr const char* kPhaseErase = "Очистка памяти";
inline constexpr const char* kPhaseProgram = "память программ";
inline constexpr const char* kPhaseData = "память данных";

// Window texts.
inline constexpr const char* kMainCaption = "Quorin7Box";
inline constexpr const char* kTitlePrefix = "Quorin7Box    ";  // the product word and exactly four spaces
inline constexpr const char* kProgressCaption = "Программирование";
inline constexpr const char* kAboutCaption = "О программе";
inline constexpr const char* kAboutText =
    "Программатор КР1878ВЕ1\n"
    "Версия 1.01 Alfa\n"
    "Автор: Quorin7Box\n"
    "2026";

// Filters of the two file dialogs: label, then the patterns separated by ';'. The first pair is selected.
struct FileFilter {
  const char* label;
  const char* patterns;
};
inline constexpr FileFilter kProgramFileFilters[3] = {
    {"Intel HEX (*.hex)", "*.hex"},
    {"Файл программы (*.sav)", "*.sav"},
    {"Все файлы(*.*)", "*.*"},
};
inline constexpr FileFilter kDataFileFilters[3] = {
    {"Binary (*.bin, *.rom, *.eep)", "*.bin;*.rom;*.eep"},
    {"Файл данных EEPROM (*.DAT)", "*.dat"},
    {"Все файлы(*.*)", "*.*"},
};

}  // namespace programmer::texts
