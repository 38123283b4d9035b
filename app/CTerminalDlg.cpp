/*
 * The terminal page keeps every byte sent and received in m_log, and an index, m_lines, that
 * splits it into lines of 16 or 12 bytes. LogChunk appends and RefreshLog re-indexes; both may run
 * off the widget's thread. The line count then reaches ShowLines on the widget's thread, and the
 * CEchoView pulls each line's text back through LineAt. ClearEchoLog moves the old log into
 * m_retained, so the view keeps reading the lines it was told of until the next ShowLines or
 * OnClear drops them. m_lock guards m_log, m_lines and m_retained.
 */
#include "app/CTerminalDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QThread>
#include <QVBoxLayout>

#include "app/CEchoView.h"
#include "controls/Settings.h"
#include "controls/UserInterface.h"
#include "link/KmlOutput.h"

namespace {

// Courier New is used when the system gives a fixed-pitch face for it; otherwise the system's
// fixed font is used. Either way the size is 12 pixels.
QFont LogFont() {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    font.setPixelSize(12);
    return font;
}

// With autoDefault off, the button never becomes the default button that Enter presses while it
// has focus in a dialog.
QPushButton* Button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// The width box starts with "16" at index 0, and LoadSettings falls back to that index.
CTerminalDlg::CTerminalDlg(DeviceLink& link, UserInterface& ui, QWidget* parent)
    : CTabDialog(link, ui, parent),
      m_display(new CEchoView(this)),
      m_bytesPerLine(new QComboBox(this)),
      m_copy(Button(QStringLiteral("Коп&ировать"), this)),
      m_save(Button(QStringLiteral("Со&хранить…"), this)),
      m_clear(Button(QStringLiteral("О&чистить"), this)) {
    m_display->setFont(LogFont());
    // LineAt locks m_lock, a non-recursive std::mutex, so the view must not be driven while this
    // thread holds it. ShowLines and OnClear release the lock before calling the view.
    m_display->SetSource([this](std::size_t k) { return LineAt(k); });
    m_bytesPerLine->addItems({QStringLiteral("16"), QStringLiteral("12")});

    auto* bottom = new QHBoxLayout;
    auto* bytesLabel = new QLabel(QStringLiteral("&Байт в строке:"), this);
    bytesLabel->setBuddy(m_bytesPerLine);
    m_bytesPerLine->setAccessibleName(QStringLiteral("Байт в строке"));
    m_display->setAccessibleName(QStringLiteral("Терминал"));
    bottom->addWidget(bytesLabel);
    bottom->addWidget(m_bytesPerLine);
    bottom->addStretch(1);
    bottom->addWidget(m_copy);
    bottom->addWidget(m_save);
    bottom->addWidget(m_clear);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_display, 1);
    layout->addLayout(bottom);

    // Ctrl+Home and Ctrl+End anywhere on the page.
    auto* toStart = new QShortcut(QKeySequence::MoveToStartOfDocument, this);
    // The shortcuts fire while focus is anywhere inside the page, including the view and the width
    // box.
    toStart->setContext(Qt::WidgetWithChildrenShortcut);
    connect(toStart, &QShortcut::activated, m_display, &CEchoView::ScrollToStart);
    auto* toEnd = new QShortcut(QKeySequence::MoveToEndOfDocument, this);
    toEnd->setContext(Qt::WidgetWithChildrenShortcut);
    connect(toEnd, &QShortcut::activated, m_display, &CEchoView::ScrollToEnd);

    connect(m_clear, &QPushButton::clicked, this, &CTerminalDlg::OnClear);
    connect(m_copy, &QPushButton::clicked, this, &CTerminalDlg::OnCopy);
    connect(m_save, &QPushButton::clicked, this, &CTerminalDlg::OnSave);
    // A change of width re-indexes the log and blanks the view.
    connect(m_bytesPerLine, &QComboBox::currentIndexChanged, this,
            &CTerminalDlg::OnBytesPerLineChanged);
}

CTerminalDlg::~CTerminalDlg() = default;

// Only appends under the lock; nothing reaches the view until RefreshLog runs.
void CTerminalDlg::LogChunk(int32_t count, const uint8_t* data, bool received) {
    const std::lock_guard<std::mutex> guard(m_lock);
    m_log.Append(count, data, received);
}

void CTerminalDlg::RefreshLog() {
    // The index grows here, on the command's thread; only the line count crosses over.
    std::size_t count = 0;
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_lines.Update(m_log);
        count = m_lines.LineCount();
    }
    // Widgets are touched only on their own thread. From another thread the count is copied into a
    // queued call, which runs later in the widget's event loop.
    if (QThread::currentThread() == thread()) {
        ShowLines(count);
    } else {
        QMetaObject::invokeMethod(
            this, [this, count] { ShowLines(count); }, Qt::QueuedConnection);
    }
}

// Dropping m_retained ends the display of a cleared log. The count is clamped because a
// ClearEchoLog can reset m_lines after RefreshLog took it: a queued 500 after a clear that left 0
// lines shows 0.
void CTerminalDlg::ShowLines(std::size_t count) {
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_retained.reset();
        count = std::min(count, m_lines.LineCount());
    }
    m_shown = count;
    m_display->SetLineCount(count, static_cast<int>(m_lines.LineLength()));
    m_display->ScrollToEnd();  // the last bytes in view
}

// The retained snapshot wins, so after a clear the view still reads the old lines it holds a count
// for.
std::string CTerminalDlg::LineAt(std::size_t k) const {
    const std::lock_guard<std::mutex> guard(m_lock);
    if (m_retained) {
        return m_retained->lines.Line(m_retained->log, k);
    }
    return m_lines.Line(m_log, k);
}

// The snapshot is taken only once. A second clear before ShowLines keeps the first one and simply
// empties the new log again. m_lines is copied before the reset, and m_log is moved.
void CTerminalDlg::ClearEchoLog() {
    const std::lock_guard<std::mutex> guard(m_lock);
    if (!m_retained) {
        m_retained = std::make_unique<Retained>();
        m_retained->lines = m_lines;
        m_retained->log = std::move(m_log);
    }
    // Leaves the moved-from log empty before new chunks arrive.
    m_log.Clear();
    m_lines.Reset();
}

// Only the view is blanked: m_log and m_lines keep their bytes, so Copy and Save still take the
// whole log, and the next ShowLines brings every indexed line back.
void CTerminalDlg::OnClear() {
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_retained.reset();
    }
    m_shown = 0;
    m_display->SetLineCount(0, static_cast<int>(m_lines.LineLength()));
}

// The index is rebuilt at the new width before the view is blanked.
void CTerminalDlg::OnBytesPerLineChanged() {
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_lines.SetBytesPerLine(BytesPerLine());
        m_lines.Update(m_log);
    }
    OnClear();
}

// Builds a separate index at the current width, so the text covers all of m_log whatever the view
// shows. LogChunk waits on the lock meanwhile. Latin-1 makes each byte of the text one character.
QString CTerminalDlg::LogText(const char* lineEnd) const {
    std::string text;
    const std::lock_guard<std::mutex> guard(m_lock);
    EchoLines lines(m_lines.BytesPerLine());
    lines.Update(m_log);
    lines.WriteText(m_log, lines.LineCount(), lineEnd, [&](const std::string& piece) {
        text += piece;
        return true;
    });
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Exactly the m_shown lines the view reads, from the retained snapshot while one exists.
QString CTerminalDlg::DisplayText() const {
    std::string text;
    const std::lock_guard<std::mutex> guard(m_lock);
    const EchoLog& log = m_retained ? m_retained->log : m_log;
    const EchoLines& lines = m_retained ? m_retained->lines : m_lines;
    lines.WriteText(log, m_shown, "\n", [&](const std::string& piece) {
        text += piece;
        return true;
    });
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void CTerminalDlg::OnCopy() {
    QApplication::clipboard()->setText(LogText("\n"));
}

// An empty path means the dialog was cancelled. The lock is held for the whole write, so incoming
// chunks wait until the file is done. why carries the writer's reason when written stays false.
void CTerminalDlg::OnSave() {
    const QString path = m_ui.GetSaveFileName(
        QStringLiteral("Текст (*.txt)"), QStringLiteral("txt"), QStringLiteral("терминал.txt"));
    if (path.isEmpty()) {
        return;
    }
    const std::string file = QFile::encodeName(path).toStdString();
    std::string why;
    bool written = false;
    RunFileJob(QStringLiteral("Запись файла…"), [&] {
        const std::lock_guard<std::mutex> guard(m_lock);
        EchoLines lines(m_lines.BytesPerLine());
        lines.Update(m_log);
        // Lines end in LF here; the writer puts CR LF into the file.
        written = WriteFileAtomically(
            file,
            [&](const KmlPieceWriter& write) {
                return lines.WriteText(m_log, lines.LineCount(), "\n", write);
            },
            &why);
    });
    if (!written) {
        m_ui.ShowMessage(QStringLiteral("Не удалось записать файл %1:\n%2")
                             .arg(path, QString::fromStdString(why)),
                         UserInterface::Icon::Error);
    }
}

// Any text other than "12" counts as 16.
int CTerminalDlg::BytesPerLine() const {
    return m_bytesPerLine->currentText() == "12" ? 12 : 16;
}

// The object itself plus both logs and both indexes, the snapshot included while one exists.
std::size_t CTerminalDlg::HeldBytes() const {
    const std::lock_guard<std::mutex> guard(m_lock);
    std::size_t bytes = sizeof(*this) + m_lines.IndexBytes();
    bytes += EchoLogBytes(m_log);
    if (m_retained) {
        bytes += EchoLogBytes(m_retained->log) + m_retained->lines.IndexBytes();
    }
    return bytes;
}

// The signal blocker keeps OnBytesPerLineChanged from firing and blanking the view. The width is
// set on m_lines directly instead. A stored "20" matches no item and falls back to index 0, that
// is 16.
void CTerminalDlg::LoadSettings() {
    const QSignalBlocker block(m_bytesPerLine);
    const QString stored =
        ReadSettingString(QStringLiteral("Terminal"), QStringLiteral("Bytes in line"), "16");
    RestoreComboText(m_bytesPerLine, stored);
    if (m_bytesPerLine->currentIndex() < 0) {
        m_bytesPerLine->setCurrentIndex(0);  // an unknown value counts as 16
    }
    const std::lock_guard<std::mutex> guard(m_lock);
    m_lines.SetBytesPerLine(BytesPerLine());
}

void CTerminalDlg::SaveSettings() {
    WriteSettingString(QStringLiteral("Terminal"), QStringLiteral("Bytes in line"),
                       m_bytesPerLine->currentText());
}
