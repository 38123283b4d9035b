/*
 * Downloads the marks stored in the device and writes them to a file in one of the marks formats.
 * The single button runs OnGetMarks, which first asks for the destination and format and remembers
 * the format in the settings. It then reads the marks over the link inside a wait box and writes
 * whatever arrived through a file job. A failure before the mark count is shown as a link error. A
 * read cut short after the count still writes the whole marks received, beside the chosen file
 * rather than over it, and reports both the cut and the shortfall.
 */
#include "marks_route/CPocketlogDlg.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "controls/Settings.h"
#include "controls/UserInterface.h"
#include "link/DeviceException.h"
#include "link/DeviceLink.h"
#include "link/LinkFailure.h"
#include "link/UserTexts.h"
#include "marks_route/Marks.h"
#include "marks_route/MarksExchange.h"
#include "marks_route/MarksGpx.h"
#include "tracks/TrackDownload.h"

CPocketlogDlg::CPocketlogDlg(DeviceLink& link, UserInterface& ui, QWidget* parent)
    : CTabDialog(link, ui, parent), m_get(new QPushButton(QStringLiteral("Пол&учить"), this)) {
    auto* top = new QHBoxLayout;
    top->addWidget(m_get);
    top->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addStretch(1);
    connect(m_get, &QPushButton::clicked, this, &CPocketlogDlg::OnGetMarks);
}

void CPocketlogDlg::OnGetMarks() {
    // The file is chosen first, so a download always has a destination.
    QStringList filters;
    for (const MarksFormatInfo& info : kMarksFormats) {
        filters << QString::fromStdString(MarksFormatFilter(info));
    }
    // The last used format is stored by its command-line name; an empty or unknown setting falls
    // back to KML, which also sets the filter the save dialog opens with.
    const MarksFormat stored =
        MarksFormatByCliName(
            ReadSettingString(kMarksSettingsSection, kFormatSetting, QString()).toStdString())
            .value_or(MarksFormat::Kml);
    QString filter = QString::fromStdString(MarksFormatFilter(MarksFormatOf(stored)));
    const QString path = m_ui.ChooseSaveFile(filters.join(QStringLiteral(";;")), QString(), filter);
    if (path.isEmpty()) {
        return;
    }
    // The format is found by comparing the filter the dialog ended with against each format's
    // filter text; if none matches, KML stays.
    MarksFormat format = MarksFormat::Kml;
    for (const MarksFormatInfo& info : kMarksFormats) {
        if (filter == QString::fromStdString(MarksFormatFilter(info))) {
            format = info.format;
        }
    }
    // The filter proposes a format; an extension typed names one.
    format = MarksFormatForName(QFile::encodeName(path).toStdString(), format);
    // Stored before the read, so the choice is remembered even when the device then fails.
    WriteSettingString(kMarksSettingsSection, kFormatSetting,
                       QString::fromUtf8(MarksFormatOf(format).cliName));
    std::vector<PackedPosition> marks;
    unsigned announced = 0;
    bool answered = true;
    std::optional<LinkFailure> linkError;  // before the count: nothing came
    LinkFailure cut;                       // after it: the marks that came whole are kept
    // Up to 255 marks of 8 bytes after the count; cancel keeps the marks that came.
    RunWithWaitBox(
        QStringLiteral("Чтение меток…"),
        [this, &marks, &announced, &answered, &linkError, &cut] {
            try {
                marks = m_link.ReadMarks(&answered, &announced, &cut);
            } catch (const MCommunication::LLDevException& error) {
                linkError = DescribeLinkFailure(error);
            } catch (const std::exception& error) {
                linkError = LinkFailure{error.what(), false};
            }
        },
        LineTimeLimitMs(1 + 255 * 8));
    // A cut that left no whole mark is reported exactly like a failure before the count, and
    // nothing is written.
    const bool broken = !cut.text.empty();
    if (broken && marks.empty()) {
        linkError = cut;
    }
    if (linkError) {
        ShowLinkError(*linkError);
        return;
    }
    if (!answered) {
        m_ui.ShowMessage(QStringLiteral("Прибор не ответил на запрос меток. Файл не записан."),
                         UserInterface::Icon::Error);
        return;
    }
    // What ended the read, told before what was kept of it.
    QString cutText;
    // The cut's text leads every later message; a lost line also emits LineLost and has its text
    // reworded by LineLostText.
    if (broken) {
        if (cut.lineLost) {
            emit LineLost();
        }
        cutText = QString::fromStdString(cut.lineLost ? LineLostText(cut.text) : cut.text) +
                  QLatin1Char('\n');
    }
    // Marks that came only in part never replace an older file: they go beside it.
    const bool complete = marks.size() >= announced && !broken;
    const std::string asked = QFile::encodeName(path).toStdString();
    std::string file;
    std::string why;
    KmlWriteResult result = KmlWriteResult::Failed;
    RunFileJob(QStringLiteral("Запись файла меток…"), [&] {
        file = TrackOutputPath(asked, complete);
        result = WriteMarks(format, file, marks, &why);
    });
    const QString written = QFile::decodeName(QByteArray::fromStdString(file));
    if (result == KmlWriteResult::Failed) {
        m_ui.ShowMessage(cutText + QStringLiteral("Не удалось записать файл %1:\n%2")
                                       .arg(written, QString::fromStdString(why)),
                         UserInterface::Icon::Error);
        return;
    }
    if (!complete) {
        QString text = QString::fromStdString(MarksIncompleteText(marks.size(), announced));
        // The file name is added only when some marks were written and either the path differs
        // from the chosen one or the read was cut.
        if (!marks.empty() && (written != path || broken)) {
            text += QStringLiteral(" Записаны в файл ") + written;
        }
        m_ui.ShowMessage(cutText + text, UserInterface::Icon::Error);
        return;
    }
    m_ui.ShowMessage(QString::fromUtf8(UserText::kMarksReceived), UserInterface::Icon::Information);
}
