#include "qtsupport/translation.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <clocale>
#include <cstdlib>

#include "qtsupport/first_paint.h"

namespace qtsupport {

namespace {

// The installed translator is a child of the application under this name, so a second call finds it.
constexpr char kTranslatorName[] = "q7_qtbase_ru";

}  // namespace

QString QtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool InstallQtRussian(QCoreApplication& app, const QString& folder) {
  // Sizes, dates and numbers that Qt formats (the file dialogs' columns) read as the texts do.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  if (app.findChild<QTranslator*>(QString::fromLatin1(kTranslatorName), Qt::FindDirectChildrenOnly))
    return true;
  auto* translator = new QTranslator(&app);
  translator->setObjectName(QString::fromLatin1(kTranslatorName));
  if (!translator->load(QString::fromLatin1(kQtRussianCatalog), folder) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

void InstallQtRussianAfterFirstPaint(QApplication& app) {
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  new AfterFirstPaint(app, [&app] { InstallQtRussian(app); });  // a child of the application
}

void UseRussianSystemLocale() {
  std::setlocale(LC_ALL, "");
  if (const char* all = std::getenv("LC_ALL"); all != nullptr && *all != '\0') return;
  for (const char* category : {"LC_TIME", "LC_NUMERIC", "LC_MESSAGES"}) ::setenv(category, "ru_RU.UTF-8", 1);
}

void KeepCNumbers() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace qtsupport
