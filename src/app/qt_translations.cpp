/*
 * Makes Japanese the default locale, then installs the first qtbase_ja translation that loads,
 * trying Qt's folder before the program's own. The locale is set before anything can fail, so it
 * stays Japanese even when the result is false.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <iostream>

namespace kr {

bool use_japanese_qt_dialogs() {
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  auto* app = QCoreApplication::instance();
  if (!app) return false;
  const QString folders[] = {
      QLibraryInfo::path(QLibraryInfo::TranslationsPath),
      QDir(QCoreApplication::applicationDirPath()).filePath("translations"),
  };
  // Installing does not take ownership, so the application is made the parent and keeps the
  // translator alive.
  auto* translator = new QTranslator(app);
  for (const QString& folder : folders) {
    if (translator->load("qtbase_ja", folder)) {
      QCoreApplication::installTranslator(translator);
      return true;
    }
  }
  delete translator;
  std::cerr << "kinoroll: Qt's Japanese translations (qtbase_ja.qm) were not found; "
               "standard dialogs stay in English" << std::endl;
  return false;
}

}  // namespace kr
