/*
 * Implements UserInterface with Qt's modal message boxes, item chooser and file dialogs, each
 * parented to m_parent and titled kProgramName. Every file dialog opens in LastFolder. Once the
 * user accepts a file, its folder is stored under Files/Last folder for the next dialog; a
 * cancelled dialog stores nothing and returns an empty string.
 */
#include "app/QtUserInterface.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

#include "controls/Settings.h"

namespace {

const QString kFileSection = QStringLiteral("Files");
const QString kFolderValue = QStringLiteral("Last folder");

// Icon::None and any unlisted value give NoIcon.
QMessageBox::Icon BoxIcon(UserInterface::Icon icon) {
    switch (icon) {
        case UserInterface::Icon::Information:
            return QMessageBox::Information;
        case UserInterface::Icon::Error:
            return QMessageBox::Critical;
        case UserInterface::Icon::Question:
            return QMessageBox::Question;
        case UserInterface::Icon::Warning:
            return QMessageBox::Warning;
        case UserInterface::Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// The folder the last file dialog ended in, while it still exists; else the home folder.
QString LastFolder() {
    const QString stored = ReadSettingString(kFileSection, kFolderValue, QString());
    return !stored.isEmpty() && QFileInfo(stored).isDir() ? stored : QDir::homePath();
}

// "kml" of "GPX (*.gpx)": the extension of a filter's first pattern, "" when it has none.
QString FilterSuffix(const QString& filter) {
    // Traced on "GPX (*.gpx)": open is 4, start is 7, and the letters "gpx" end at 10, giving
    // "gpx". Scanning stops at the first character that is not a letter or digit, so "(*.tar.gz)"
    // yields "tar". A filter without "(*." yields an empty string.
    const qsizetype open = filter.lastIndexOf(QLatin1String("(*."));
    if (open < 0) {
        return {};
    }
    const qsizetype start = open + 3;
    qsizetype end = start;
    while (end < filter.size() && filter[end].isLetterOrNumber()) {
        ++end;
    }
    return filter.mid(start, end - start);
}

QString RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& filter,
                      const QString& defaultSuffix, const QString& suggestedName,
                      QString* selectedFilter = nullptr) {
    QFileDialog dialog(parent, kProgramName, LastFolder());
    dialog.setAcceptMode(mode);
    // Opening accepts only a file that exists; saving accepts any name.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(defaultSuffix);
    // With a filter to report, the default suffix follows the filter instead of defaultSuffix. The
    // earlier filter is preselected, its suffix is taken, and the suffix is updated again each
    // time the user picks another filter.
    if (selectedFilter != nullptr) {
        if (!selectedFilter->isEmpty()) {
            dialog.selectNameFilter(*selectedFilter);
        }
        dialog.setDefaultSuffix(FilterSuffix(dialog.selectedNameFilter()));
        QObject::connect(
            &dialog, &QFileDialog::filterSelected, &dialog,
            [&dialog](const QString& chosen) { dialog.setDefaultSuffix(FilterSuffix(chosen)); });
    }
    if (!suggestedName.isEmpty()) {
        dialog.selectFile(suggestedName);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    // The chosen filter is written back only when the dialog is accepted.
    if (selectedFilter != nullptr) {
        *selectedFilter = dialog.selectedNameFilter();
    }
    const QString chosen = dialog.selectedFiles().constFirst();
    WriteSettingString(kFileSection, kFolderValue, QFileInfo(chosen).absolutePath());
    return chosen;
}

}  // namespace

void QtUserInterface::ShowMessage(const QString& text, Icon icon) {
    QMessageBox box(BoxIcon(icon), kProgramName, text, QMessageBox::Ok, m_parent);
    box.exec();
}

bool QtUserInterface::AskYesNo(const QString& text, Icon icon) {
    QMessageBox box(BoxIcon(icon), kProgramName, text, QMessageBox::Yes | QMessageBox::No,
                    m_parent);
    return box.exec() == QMessageBox::Yes;
}

QString QtUserInterface::GetSaveFileName(const QString& filter, const QString& defaultSuffix,
                                         const QString& suggestedName) {
    return RunFileDialog(m_parent, QFileDialog::AcceptSave, filter, defaultSuffix, suggestedName);
}

QString QtUserInterface::GetOpenFileName(const QString& filter, const QString& defaultSuffix) {
    return RunFileDialog(m_parent, QFileDialog::AcceptOpen, filter, defaultSuffix, QString());
}

QString QtUserInterface::ChooseSaveFile(const QString& filters, const QString& suggestedName,
                                        QString& selectedFilter) {
    return RunFileDialog(m_parent, QFileDialog::AcceptSave, filters, QString(), suggestedName,
                         &selectedFilter);
}

// start is used only when it names an existing folder. The stored value is absolutePath of the
// chosen folder, which is its parent, so the next dialog opens one level above it.
QString QtUserInterface::GetExistingDirectory(const QString& start) {
    QFileDialog dialog(m_parent, kProgramName,
                       !start.isEmpty() && QFileInfo(start).isDir() ? start : LastFolder());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    const QString chosen = dialog.selectedFiles().constFirst();
    WriteSettingString(kFileSection, kFolderValue, QFileInfo(chosen).absolutePath());
    return chosen;
}

// The list is not editable and its first item is preselected. The result is the index of the
// chosen text, or -1 on cancel; with duplicate texts, indexOf gives the first match.
int QtUserInterface::ChooseItem(const QString& text, const QStringList& items) {
    bool chosen = false;
    const QString item =
        QInputDialog::getItem(m_parent, kProgramName, text, items, 0, false, &chosen);
    return chosen ? static_cast<int>(items.indexOf(item)) : -1;
}
