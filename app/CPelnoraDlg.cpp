#include "app/CPelnoraDlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <optional>

#include "app/AppIcon.h"
#include "app/CAboutDlg.h"
#include "app/CTerminalDlg.h"
#include "controls/Accessibility.h"
#include "controls/CWaitBox.h"
#include "controls/CMyTabCtrl.h"
#include "controls/Settings.h"
#include "controls/WindowHold.h"
#include "library/CFlightsDlg.h"
#include "link/DeviceException.h"
#include "link/LineSpeeds.h"
#include "link/SerialSpeed.h"
#include "link/UserTexts.h"
#include "marks_route/CAnemometerDlg.h"
#include "marks_route/CPocketlogDlg.h"
#include "marks_route/CRouteDlg.h"
#include "marks_route/CUtcTimeDlg.h"
#include "tracks/CTrackDlg.h"

namespace {

const QString kPortSection = QStringLiteral("Comport");
const QString kGeometryValue = QStringLiteral("Window geometry");
constexpr int32_t kConnectReadMs = 1000;  // the read and write time-outs of a connection
constexpr int kCloseCheckMs = 100;         // how often a close waiting for a command looks

uint32_t LeadingNumber(const QString& text) {
    uint32_t value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9') || value > 100000000) {
            break;
        }
        value = value * 10 + uint32_t(c.unicode() - '0');
    }
    return value;
}

}  // namespace

const QStringList& CPelnoraDlg::Speeds() {
    static const QStringList speeds = [] {
        QStringList list;
        for (const uint32_t speed : kLineSpeeds) {
            list << QString::number(speed);
        }
        return list;
    }();
    return speeds;
}

CPelnoraDlg::CPelnoraDlg(UserInterface* ui, QWidget* parent)
    : QDialog(parent),
      m_qtUi(ui == nullptr ? std::make_unique<QtUserInterface>(this) : nullptr),
      m_ui(ui == nullptr ? m_qtUi.get() : ui),
      m_tabs(new CMyTabCtrl(this)),
      m_port(new CPortComboBox(this)),
      m_speed(new QComboBox(this)),
      m_connect(new QPushButton(QStringLiteral("Подк&лючиться"), this)),
      m_about(new QPushButton(QStringLiteral("&О программе..."), this)) {
    InstallAccessibility();
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(kProgramName);
    setWindowIcon(PelnoraIcon());
    setSizeGripEnabled(true);
    m_tabs->SetPages({new CUtcTimeDlg(m_link, *m_ui), new CPocketlogDlg(m_link, *m_ui),
                      new CRouteDlg(m_link, *m_ui), new CTrackDlg(m_link, *m_ui),
                      new CAnemometerDlg(m_link, *m_ui), new CTerminalDlg(m_link, *m_ui),
                      new CFlightsDlg(m_link, *m_ui)});
    for (int i = 0; i < CMyTabCtrl::kPageCount; ++i) {
        connect(m_tabs->Page(i), &CTabDialog::LineLost, this, &CPelnoraDlg::OnLineLost);
    }

    // The About item of the window's menu: here, the window's context menu.
    auto* aboutAction = new QAction(QStringLiteral("&About Pelnora..."), this);
    connect(aboutAction, &QAction::triggered, this, &CPelnoraDlg::OpenAbout);
    addAction(aboutAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    m_speed->addItems(Speeds());
    m_speed->setMinimumContentsLength(8);
    m_connect->setCheckable(true);
    m_connect->setAutoDefault(false);
    m_about->setIcon(PelnoraIcon());
    m_about->setIconSize(QSize(24, 24));
    m_about->setAutoDefault(false);
    m_about->setMinimumHeight(36);

    // The port on one row, always in view below the pages; the pages scroll where the window
    // is smaller than they need (a 1024×600 screen).
    auto* portGroup = new QGroupBox(QStringLiteral("COM порт"), this);
    auto* row = new QHBoxLayout(portGroup);
    auto* portLabel = new QLabel(QStringLiteral("&Порт:"), portGroup);
    auto* speedLabel = new QLabel(QStringLiteral("С&корость:"), portGroup);
    portLabel->setBuddy(m_port);
    speedLabel->setBuddy(m_speed);
    m_port->setAccessibleName(QStringLiteral("Порт"));
    m_speed->setAccessibleName(QStringLiteral("Скорость"));
    row->addWidget(portLabel);
    row->addWidget(m_port, 1);
    row->addSpacing(6);
    row->addWidget(speedLabel);
    row->addWidget(m_speed);
    row->addSpacing(6);
    row->addWidget(m_connect);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(portGroup, 1);
    bottom->addSpacing(12);
    bottom->addWidget(m_about, 0, Qt::AlignBottom);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_tabs);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(scroll, 1);
    layout->addLayout(bottom);

    // Initialisation: tabs, the stored tab, the pages, the echo-log sink, the port values.
    const QStringList captions = {"Время UTC", "Метки",    "Маршрут", "Трек",
                                  "Анемометр", "Терминал", "Полёты"};
    for (int i = 0; i < captions.size(); ++i) {
        m_tabs->InsertItem(i, captions[i]);
    }
    m_tabs->SetCurFocus(ReadSettingInt(QString(), QStringLiteral("Tab select"), 0));
    m_tabs->CreatePages();
    m_link.m_terminal = TerminalPage();
    RestoreComboText(m_port, ReadSettingString(kPortSection, QStringLiteral("Name"),
                                               CPortComboBox::DefaultPortName()));
    RestoreComboText(m_speed, ReadSettingString(kPortSection, QStringLiteral("Baud rate"),
                                                QStringLiteral("110")));
    m_port->RefreshPorts();  // after the stored text, which it keeps as typed

    connect(m_connect, &QPushButton::toggled, this, &CPelnoraDlg::OnConnectToggled);
    connect(m_about, &QPushButton::clicked, this, &CPelnoraDlg::OpenAbout);
    // Tab runs from the tab strip through the shown page to the port, then round again.
    setTabOrder(m_about, m_tabs->TabBar());

    // As large as the pages want, within the screen.
    const QSize pages =
        m_tabs->sizeHint() + QSize(layout->contentsMargins().left() * 2,
                                   layout->contentsMargins().top() * 2 + layout->spacing() +
                                       bottom->sizeHint().height());
    QSize wanted = pages.expandedTo(QSize(760, 600)).expandedTo(bottom->sizeHint());
    if (screen() != nullptr) {
        wanted = wanted.boundedTo(screen()->availableGeometry().size() - QSize(16, 48));
    }
    resize(wanted);
    // Where the pilot left the window, as long as it still fits a screen.
    const QByteArray geometry = QByteArray::fromBase64(
        ReadSettingString(QString(), kGeometryValue, QString()).toLatin1());
    if (!geometry.isEmpty()) {
        restoreGeometry(geometry);
    }
}

CPelnoraDlg::~CPelnoraDlg() {
    // Pages write their values and go before the link they refer to.
    m_link.m_terminal = nullptr;
    delete m_tabs;
    m_tabs = nullptr;
}

CAnemometerDlg* CPelnoraDlg::AnemometerPage() const {
    return static_cast<CAnemometerDlg*>(m_tabs->Page(CMyTabCtrl::kAnemometerPage));
}

CTrackDlg* CPelnoraDlg::TrackPage() const {
    return static_cast<CTrackDlg*>(m_tabs->Page(CMyTabCtrl::kTrackPage));
}

CTerminalDlg* CPelnoraDlg::TerminalPage() const {
    return static_cast<CTerminalDlg*>(m_tabs->Page(CMyTabCtrl::kTerminalPage));
}

void CPelnoraDlg::SetSimulatedPort(const QString& path) {
    setWindowTitle(kProgramName + QStringLiteral(" — симулятор"));
    m_simulatedPort = path;
    m_port->setCurrentIndex(-1);
    m_port->setEditText(path);
}

void CPelnoraDlg::OnConnectToggled(bool checked) {
    if (checked) {
        Connect();
    } else {
        Disconnect();
    }
}

void CPelnoraDlg::Connect() {
    const std::string port = QFile::encodeName(m_port->currentText()).toStdString();
    const uint32_t speed = LeadingNumber(m_speed->currentText());
    // The open, the drain and the query run on a worker behind a wait box: a silent device
    // costs one read time-out, during which the window stays live.
    std::optional<uint8_t> capability;
    QString failure;
    {
        CWaitBox box(m_link, QStringLiteral("Подключение к прибору…"), this,
                     CWaitBox::Cancel::None);
        box.SetTimeLimit(kConnectReadMs + MCommunication::LineTimeMs(speed, 2));
        box.Run([this, &port, speed, &capability, &failure] {
            try {
                m_link.m_port.Open(port, speed, 0, 8, 0);
                m_link.m_port.SetTimeouts(kConnectReadMs, kConnectReadMs);
                m_link.DrainInput();
                capability = m_link.QueryDevice();
            } catch (const MCommunication::LLDevException& error) {
                failure = ConnectFailureText(error);
                const auto* com = dynamic_cast<const MCommunication::ComException*>(&error);
                if (com != nullptr && com->Code() == ENOTTY) {
                    m_link.m_port.Close();  // a plain file is no port to keep open
                }
            } catch (const std::exception& error) {
                failure = QString::fromLocal8Bit(error.what());
            }
        });
    }
    if (capability) {
        AnemometerPage()->SetDeviceSupport(*capability == 2);
        TrackPage()->ForgetTable();  // a table read before belongs to another connection
        ShowConnected(true);
        return;
    }
    // The toggle springs back; its text stays.
    {
        const QSignalBlocker block(m_connect);
        m_connect->setChecked(false);
    }
    m_ui->ShowMessage(failure, UserInterface::Icon::Error);
}

void CPelnoraDlg::ShowConnected(bool connected) {
    {
        const QSignalBlocker block(m_connect);
        m_connect->setChecked(connected);
    }
    m_connect->setText(connected ? QStringLiteral("Отк&лючиться")
                                 : QStringLiteral("Подк&лючиться"));
    // Port and speed mean nothing to an open connection.
    m_port->setEnabled(!connected);
    m_speed->setEnabled(!connected);
}

void CPelnoraDlg::OnLineLost() {
    m_link.m_port.Close();
    AnemometerPage()->DisableSend();
    TrackPage()->ForgetTable();
    ShowConnected(false);
}

QString CPelnoraDlg::ConnectFailureText(const MCommunication::DeviceException& error) {
    return QString::fromStdString(UserText::PortOpenFailure(error));
}

void CPelnoraDlg::Disconnect() {
    m_link.m_port.Close();
    AnemometerPage()->DisableSend();
    TerminalPage()->ClearEchoLog();
    ShowConnected(false);
}

void CPelnoraDlg::OpenAbout() {
    CAboutDlg about(this);
    about.exec();
}

void CPelnoraDlg::StoreWindowSettings() {
    WriteSettingString(QString(), kGeometryValue, QString::fromLatin1(saveGeometry().toBase64()));
    if (m_simulatedPort.isEmpty() || m_port->currentText() != m_simulatedPort) {
        WriteSettingString(kPortSection, QStringLiteral("Name"), m_port->currentText());
    }
    WriteSettingString(kPortSection, QStringLiteral("Baud rate"), m_speed->currentText());
    WriteSettingInt(QString(), QStringLiteral("Tab select"), m_tabs->GetCurFocus());
}

void CPelnoraDlg::closeEvent(QCloseEvent* event) {
    // While a command runs behind its box, the close asks; confirmed, the window waits for the
    // device's answer or its time-out (what arrived is kept and said), then closes.
    if (WindowHold::Holding(this) != nullptr) {
        event->ignore();
        if (!m_closeWhenDone && m_ui->AskYesNoDefaultNo(CloseQuestion(), UserInterface::Icon::Question)) {
            m_closeWhenDone = true;
            setWindowTitle(windowTitle() + QStringLiteral(" — закроется по окончании команды"));
            QTimer::singleShot(kCloseCheckMs, this, &CPelnoraDlg::CloseWhenDone);
        }
        return;
    }
    // The close command is the only way out, and it stores the window's values.
    StoreWindowSettings();
    event->accept();
    QDialog::done(QDialog::Rejected);
}

QString CPelnoraDlg::CloseQuestion() {
    return QStringLiteral("Команда ещё выполняется. Окно закроется, как только она закончится: "
                          "ответ прибора и полученные треки не пропадут.\n"
                          "Закрыть окно по окончании?");
}

void CPelnoraDlg::CloseWhenDone() {
    // Once the command and the boxes telling its outcome are gone.
    const QWidget* modal = QApplication::activeModalWidget();
    if (WindowHold::Holding(this) != nullptr || (modal != nullptr && modal != this)) {
        QTimer::singleShot(kCloseCheckMs, this, &CPelnoraDlg::CloseWhenDone);
        return;
    }
    close();
}

void CPelnoraDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape that no control took: nothing (no default button is pressed either).
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}
