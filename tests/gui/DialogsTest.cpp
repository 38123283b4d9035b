// The real message boxes and file dialogs behind the pages: Russian texts, the last folder,
// the suggested name.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "app/QtUserInterface.h"
#include "app/Translation.h"
#include "controls/Settings.h"
#include "support/GuiTestApp.h"

namespace {

// Runs check on the modal dialog that the next exec() opens.
void OnNextModal(std::function<void(QWidget*)> check) {
    // Queued at zero delay because the dialog's exec() blocks the caller. The timer then fires
    // from inside the dialog's own event loop, when the dialog is already the active modal widget,
    // so this must be called just before the call that opens the dialog.
    QTimer::singleShot(0, [check = std::move(check)] {
        QWidget* modal = QApplication::activeModalWidget();
        // If the timer fires with no modal open, the failure is recorded and the check is skipped
        // instead of being handed a null pointer.
        if (modal == nullptr) {
            ADD_FAILURE() << "no modal dialog";
            return;
        }
        check(modal);
    });
}

class DialogsTest : public ::testing::Test {
protected:
    // The translation is installed once for the whole suite on the shared test application. The
    // result is kept so that a missing translation fails, with a hint, only the test that needs
    // it.
    static void SetUpTestSuite() { s_translated = InstallQtTranslation(GuiTestApp()); }
    // Each test starts from empty settings, so a last folder stored by an earlier test cannot leak
    // in.
    void SetUp() override { ClearTestSettings(); }

    static bool s_translated;
    QtUserInterface m_ui;
};
bool DialogsTest::s_translated = false;

TEST_F(DialogsTest, QuestionButtonsReadDaAndNet) {
    ASSERT_TRUE(s_translated) << "Qt's Russian translation is missing (qt6-translations-l10n)";
    QString yes;
    QString no;
    QString caption;
    OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        // Ampersands are removed because Qt button texts may carry a shortcut marker.
        yes = box->button(QMessageBox::Yes)->text().remove('&');
        no = box->button(QMessageBox::No)->text().remove('&');
        // Clicking "Нет" closes the box, so AskYesNo returns false, which the line below checks.
        box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(m_ui.AskYesNo("Очистить память треков?", UserInterface::Icon::Warning));
    EXPECT_EQ(yes, "Да");
    EXPECT_EQ(no, "Нет");
    EXPECT_EQ(caption, "Pelnora");
}

// A question about what cannot be undone: Enter alone and Escape answer "Нет"; the plain
// question keeps "Да" under Enter.
TEST_F(DialogsTest, IrreversibleQuestionDefaultsToNo) {
    const auto pressOnNextBox = [](Qt::Key key) {
        OnNextModal([key](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
            // If the key left the box open, clicking "Да" ends exec() with true. The expectation
            // below then fails instead of the test hanging on an open box.
            if (box->isVisible()) {
                box->button(QMessageBox::Yes)->click();  // the key did nothing: a wrong "Да"
            }
        });
    };
    // Each press is queued right before its own question, since each OnNextModal timer fires once.
    pressOnNextBox(Qt::Key_Return);
    EXPECT_FALSE(m_ui.AskYesNoDefaultNo("Очистить память треков?", UserInterface::Icon::Warning));
    pressOnNextBox(Qt::Key_Escape);
    EXPECT_FALSE(m_ui.AskYesNoDefaultNo("Очистить память треков?", UserInterface::Icon::Warning));
}

TEST_F(DialogsTest, FileDialogOpensInTheLastFolderWithTheSuggestedName) {
    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    WriteSettingString("Files", "Last folder", first.path());

    QString openedIn;
    QString offered;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        openedIn = dialog->directory().absolutePath();
        // The name field is looked up by the object name it has in Qt's own dialog. If it is not
        // found, offered stays empty and the name expectation fails.
        if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
            offered = name->text();
        }
        dialog->selectFile(second.filePath("chosen.kml"));
        // The cast reaches accept() through QDialog's public interface. The call is virtual, so it
        // still runs the file dialog's own accept.
        static_cast<QDialog*>(dialog)->accept();
    });
    // Example: the dialog opens in first, offers "2024-06-14.kml", and a file in second is chosen.
    // The call returns that full path and stores second as the new last folder.
    const QString chosen = m_ui.GetSaveFileName(kKmlFilter, "kml", "2024-06-14.kml");
    EXPECT_EQ(QDir(openedIn), QDir(first.path()));
    EXPECT_EQ(offered, "2024-06-14.kml");
    EXPECT_EQ(chosen, second.filePath("chosen.kml"));
    // The folder chosen is where the next dialog opens, also one for reading.
    EXPECT_EQ(QDir(ReadSettingString("Files", "Last folder", "")), QDir(second.path()));
    // The second dialog is one for reading; rejecting it makes GetOpenFileName return an empty
    // string.
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        openedIn = dialog->directory().absolutePath();
        dialog->reject();
    });
    EXPECT_TRUE(m_ui.GetOpenFileName(kKmlFilter, "kml").isEmpty());
    EXPECT_EQ(QDir(openedIn), QDir(second.path()));
}

// Several filters: the one given is shown first, the default suffix follows the filter the user
// picks, and the pick comes back. The folder dialog opens where asked and returns the folder.
TEST_F(DialogsTest, SaveDialogWithFormatsAndTheFolderDialog) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    WriteSettingString("Files", "Last folder", folder.path());
    // "A (*.kml)" is first in the list while the call passes "GPX (*.gpx)" as selected, so the
    // filter shown proves the one passed wins over list order.
    const QString filters = "A (*.kml);;GPX (*.gpx);;IGC (папка) (*.igc)";
    QString shown;
    QString suffix;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        shown = dialog->selectedNameFilter();
        dialog->selectNameFilter("A (*.kml)");
        // The signal is emitted directly, as a pick by the user emits it. The default suffix is
        // read afterwards to show that it follows that pick: "kml" here.
        emit dialog->filterSelected("A (*.kml)");
        suffix = dialog->defaultSuffix();
        // Given without a suffix, "flights" comes back as "flights.kml" through the default suffix
        // set above.
        dialog->selectFile(folder.filePath("flights"));
        static_cast<QDialog*>(dialog)->accept();
    });
    // selected is both input and output: it goes in as the filter to show first and comes out as
    // the one picked.
    QString selected = "GPX (*.gpx)";
    const QString chosen = m_ui.ChooseSaveFile(filters, "2024-06-14.gpx", selected);
    EXPECT_EQ(shown, "GPX (*.gpx)");
    EXPECT_EQ(suffix, "kml");
    EXPECT_EQ(selected, "A (*.kml)");
    EXPECT_EQ(chosen, folder.filePath("flights.kml"));

    QString openedIn;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        openedIn = dialog->directory().absolutePath();
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        dialog->selectFile(folder.path());
        static_cast<QDialog*>(dialog)->accept();
    });
    // The start folder given is where the dialog opens, and accepting with that folder selected
    // returns it.
    EXPECT_EQ(QDir(m_ui.GetExistingDirectory(folder.path())), QDir(folder.path()));
    EXPECT_EQ(QDir(openedIn), QDir(folder.path()));
}

TEST_F(DialogsTest, FolderThatIsGoneFallsBackToHome) {
    WriteSettingString("Files", "Last folder", "/nonexistent/pelnora-folder");
    QString openedIn;
    OnNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        openedIn = dialog->directory().absolutePath();
        // Rejected, the save call returns empty. The stored folder stays as written even though
        // the dialog opened in the home folder instead.
        dialog->reject();
    });
    EXPECT_TRUE(m_ui.GetSaveFileName(kKmlFilter, "kml").isEmpty());
    EXPECT_EQ(QDir(openedIn), QDir(QDir::homePath()));
    EXPECT_EQ(ReadSettingString("Files", "Last folder", ""), "/nonexistent/pelnora-folder");
}

}  // namespace
