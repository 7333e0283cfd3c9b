// Qt's own texts in Russian for both window programs: the file dialogs, the standard buttons of message
// boxes ("Да", "Нет", "Отмена"; "OK" stays as it is) and the context menus of edit fields.
#pragma once

#include <QString>

class QApplication;
class QCoreApplication;

namespace qtsupport {

// The name of Qt's Russian translation file, without its ".qm" ending.
inline constexpr char kQtRussianCatalog[] = "qtbase_ru";

// Where Qt's translations are installed (Debian's qt6-translations-l10n puts qtbase_ru.qm there).
QString QtTranslationsFolder();

// Loads `kQtRussianCatalog` from `folder` into `app` and keeps it for the application's life. The
// programs' own texts are Russian whatever the user's language setting, so Qt's are made Russian always,
// not only under a Russian locale; Russian is made the default locale as well, so the sizes and dates that
// Qt formats read «0 байт», «17 дек.». Returns false, leaving Qt's English texts, when the file is missing or
// unreadable; a second call for an application that has it already does nothing and returns true.
bool InstallQtRussian(QCoreApplication& app, const QString& folder = QtTranslationsFolder());

// Makes Russian the default locale now and installs Qt's Russian texts (InstallQtRussian) right after the
// first window of `app` is painted: nothing Qt translates is on the screen before, and the window comes up
// without waiting for the catalogue. A box shown before any window must call InstallQtRussian first.
void InstallQtRussianAfterFirstPaint(QApplication& app);

// Called before the application is made: Qt takes the system locale, which its file dialogs use for the
// sizes and dates of their columns, from the environment, so LC_TIME, LC_NUMERIC and LC_MESSAGES are set to
// Russian (unless LC_ALL, by which a user forces one locale, is set). The C library takes the user's own
// locale first: where ru_RU.UTF-8 is not installed, Qt's own setlocale(LC_ALL, "") fails as a whole and
// leaves the C library as it was, so its characters stay the user's (C.UTF-8, say) instead of falling back
// to plain "C". KeepCNumbers, called once the application exists, gives the C library its "C" number
// format back (a point before the decimals), which the programs' own texts and files rely on.
void UseRussianSystemLocale();
void KeepCNumbers();

}  // namespace qtsupport
