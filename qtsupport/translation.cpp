#include "qtsupport/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qtsupport {

namespace {

// The installed translator is a child of the application under this name, so a second call finds it.
constexpr char kTranslatorName[] = "q7_qtbase_ru";

}  // namespace

QString QtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool InstallQtRussian(QCoreApplication& app, const QString& folder) {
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

}  // namespace qtsupport
