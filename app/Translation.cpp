/*
 * Loads Qt's own Russian strings (the qtbase catalogue) from Qt's translations path, or else from
 * the translations folder beside the executable, and installs them. If both loads fail or the
 * install fails, the translator is deleted and false is returned; on success the application owns
 * it as its parent.
 */
#include "app/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallQtTranslation(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    const auto load = [&](const QString& folder) {
        return translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                                QStringLiteral("_"), folder);
    };
    // Qt's own folder, else the translations folder installed beside the program (Windows).
    if (!(load(QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
          load(QCoreApplication::applicationDirPath() + QStringLiteral("/translations"))) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
