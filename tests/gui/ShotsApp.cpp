// Renders every page of the main window (the logbook and the route page also filled), the About
// box, the flight preview, the port list, a question in Russian and a lost line to PNG files, against the built-in simulator:
// pelnora-shots-app FOLDER

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <QAbstractItemView>
#include <QComboBox>
#include <QMessageBox>

#include "app/CAboutDlg.h"
#include "app/CPelnoraDlg.h"
#include "app/CTerminalDlg.h"
#include "app/Translation.h"
#include "controls/CMyListCtrl.h"
#include "controls/CMyTabCtrl.h"
#include "controls/CWaitBox.h"
#include "controls/WindowHold.h"
#include "link/DataFormats.h"
#include "library/CFlightsDlg.h"
#include "marks_route/CAnemometerDlg.h"
#include "marks_route/CRouteDlg.h"
#include "marks_route/CUtcTimeDlg.h"
#include "sim/DeviceSimulator.h"
#include "support/FakeUserInterface.h"
#include "support/ShotsTheme.h"
#include "tracks/CFlightPreviewDlg.h"
#include "tracks/CTrackDlg.h"

namespace {

// Pending events are processed first, so layout and painting reflect the last change before the
// grab. Each written path is printed, and a failure goes to stderr. Callers write "Save(...) &&
// ok" so every shot is still taken after an earlier failure.
bool Save(QWidget* widget, const QDir& folder, const QString& name) {
    QApplication::processEvents();
    const QString path = folder.filePath(name + ".png");
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The message box the user would have seen, shown without waiting for an answer.
bool SaveBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
             QMessageBox::StandardButtons buttons, const QDir& folder, const QString& name) {
    // The box is shown without exec(), so nothing blocks on an answer. It is closed after the
    // grab.
    QMessageBox box(icon, QStringLiteral("Pelnora"), text, buttons, parent);
    box.show();
    if (!QTest::qWaitForWindowExposed(&box)) {
        return false;
    }
    const bool ok = Save(&box, folder, name);
    box.close();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // XDG_CONFIG_HOME is set before QApplication exists, so Qt's settings files for this run go
    // into a temporary folder. If that folder cannot be made, the usual location is used.
    QTemporaryDir settings;
    if (settings.isValid()) {
        setenv("XDG_CONFIG_HOME", qPrintable(settings.path()), 1);
    }
    QApplication app(argc, argv);
    ApplyShotsTheme(app);
    InstallQtTranslation(app);
    // A usage error exits with 2, kept apart from 1, which means some shot failed.
    if (argc < 2) {
        std::fprintf(stderr, "usage: pelnora-shots-app FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath also creates missing parent folders. If it fails, that shows up as failed writes, not
    // here.
    QDir().mkpath(folder.path());
    BuildDeviceCharTable();

    sim::DeviceSimulator device;
    device.LoadDemoScenario();
    // Start gives the port path that the window is pointed at below and again before the lost-line
    // shot.
    const QString path = QString::fromStdString(device.Start());

    FakeUserInterface ui;
    CPelnoraDlg window(&ui);
    window.SetSimulatedPort(path);
    window.SpeedBox()->setCurrentText("115200");
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return 1;
    }
    // An invalid size keeps the window as shown. If the window cannot shrink to the size, the
    // shots are still taken at whatever size it has, with a note on stderr.
    if (const QSize screen = ShotsWindowSize(); screen.isValid()) {
        window.resize(screen);
        QApplication::processEvents();
        if (window.size() != screen) {
            std::fprintf(stderr, "the window does not fit %dx%d: its smallest is %dx%d\n",
                         screen.width(), screen.height(), window.minimumSizeHint().width(),
                         window.minimumSizeHint().height());
        }
    }
    // The window connects, then the UTC page sends hours 3 and minutes 30, so later shots show a
    // live link. Anything the window said is printed.
    window.ConnectButton()->click();
    auto* utc = static_cast<CUtcTimeDlg*>(window.Tabs()->Page(CMyTabCtrl::kUtcPage));
    utc->HoursField()->setText("3");
    utc->MinutesField()->setText("30");
    utc->SendButton()->click();
    for (const auto& message : ui.Messages()) {
        std::printf("message: %s\n", qPrintable(message.text));
    }

    bool ok = true;
    const char* names[] = {"utc", "marks", "route", "track", "anemometer", "terminal", "flights"};
    // The name table must hold one name per page, and the build stops if a page is added without
    // one.
    static_assert(std::size(names) == CMyTabCtrl::kPageCount);
    for (int i = 0; i < CMyTabCtrl::kPageCount; ++i) {
        window.Tabs()->SetCurFocus(i);
        ok = Save(&window, folder, QString("main-%1-%2").arg(i).arg(names[i])) && ok;
    }
    // The anemometer page is shot a second time with device support off.
    window.AnemometerPage()->SetDeviceSupport(false);
    window.Tabs()->SetCurFocus(CMyTabCtrl::kAnemometerPage);
    ok = Save(&window, folder, "main-4-anemometer-unsupported") && ok;

    // The wait box a command on a worker shows, and the window held behind it.
    {
        CWaitBox wait(window.Link(), QStringLiteral("Чтение таблицы треков…"), &window);
        const WindowHold hold(wait);
        wait.SetTimeLimit(12000);
        wait.show();
        if (QTest::qWaitForWindowExposed(&wait)) {
            ok = Save(&wait, folder, "wait-box") && ok;
            ok = Save(&window, folder, "main-held") && ok;
        }
        // The box is hidden before its scope ends, so none of the later shots shows it.
        wait.hide();
    }

    CAboutDlg about(&window);
    about.show();
    if (QTest::qWaitForWindowExposed(&about)) {
        ok = Save(&about, folder, "about") && ok;
    }
    about.close();

    // The terminal at 12 bytes a line, after the track table.
    window.TerminalPage()->BytesPerLineBox()->setCurrentText("12");
    auto* track = static_cast<CTrackDlg*>(window.Tabs()->Page(CMyTabCtrl::kTrackPage));
    // The track table is read here so the terminal page, shown next at 12 bytes a line, has bytes
    // after it.
    track->OnGetTable();
    window.Tabs()->SetCurFocus(CMyTabCtrl::kTerminalPage);
    ok = Save(&window, folder, "main-5-terminal-12") && ok;

    // A downloaded track previewed, in both colourings.
    QTemporaryDir files;
    // Row 0 is selected and a file name queued, so the fake interface answers the save dialog that
    // the download asks for. The preview is then found as a child of the track page.
    track->List()->SetRowSelected(0, true);
    ui.QueueFile(files.filePath("track.kml"));
    track->OnGetTrack();
    if (auto* preview = track->findChild<CFlightPreviewDlg*>()) {
        if (QTest::qWaitForWindowExposed(preview)) {
            ok = Save(preview, folder, "preview-altitude") && ok;
            preview->SetColouring(CFlightPreviewDlg::Colouring::VerticalSpeed);
            ok = Save(preview, folder, "preview-climb") && ok;
        }
        // The preview is closed even when it was never exposed.
        preview->close();
    } else {
        std::fprintf(stderr, "no preview after the download\n");
        ok = false;
    }

    // The logbook with the demonstration device's flights in it.
    for (int row = 0; row < track->List()->GetItemCount(); ++row) {
        track->List()->SetRowSelected(row, true);
    }
    ui.QueueFile(files.filePath("all.kml"));
    track->OnGetTrack();
    // This download's preview is closed unsaved. Only the logbook afterwards is shot, once
    // Reload's work is waited for.
    if (auto* preview = track->findChild<CFlightPreviewDlg*>()) {
        preview->close();
    }
    auto* flights = static_cast<CFlightsDlg*>(window.Tabs()->Page(CMyTabCtrl::kFlightsPage));
    window.Tabs()->SetCurFocus(CMyTabCtrl::kFlightsPage);
    flights->Reload();
    flights->WaitForLibrary();
    ok = Save(&window, folder, "main-6-flights-filled") && ok;

    // The route page with a route of six points, names in Russian and Latin.
    {
        const QString gpx = files.filePath("route.gpx");
        QFile file(gpx);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="shots" xmlns="http://www.topografix.com/GPX/1/1"><rte><name>Треугольник</name>
<rtept lat="55.7520" lon="37.6175"><name>Кремль</name></rtept>
<rtept lat="55.9150" lon="36.8597"><name>Истра</name></rtept>
<rtept lat="55.5915" lon="37.2615"><name>Внуково</name></rtept>
<rtept lat="55.6500" lon="37.9000"><name>TP4 Lytkarino</name></rtept>
<rtept lat="56.0100" lon="37.4800"><name>Лобня, аэродром Мышкино</name></rtept>
<rtept lat="55.7520" lon="37.6175"><name>Кремль</name></rtept>
</rte></gpx>
)");
            file.close();
        }
        // The queued name answers the open dialog that OnOpen asks for.
        ui.QueueFile(gpx);
        auto* route = static_cast<CRouteDlg*>(window.Tabs()->Page(CMyTabCtrl::kRoutePage));
        route->OnOpen();
        window.Tabs()->SetCurFocus(CMyTabCtrl::kRoutePage);
        ok = Save(&window, folder, "main-2-route-filled") && ok;
    }
    for (const auto& message : ui.Messages()) {
        std::printf("message: %s\n", qPrintable(message.text));
    }
    // Reset clears what was collected, so the messages checked later come only from the lost-line
    // step.
    ui.Reset();

    // Qt's own question, in Russian.
    ok = SaveBox(&window,
                 QStringLiteral("Все треки, записанные в приборе, будут удалены без "
                                "возможности восстановления.\nОчистить память треков?"),
                 QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, folder, "question-ru") &&
         ok;

    // The port box with a long by-id name, and its list open.
    window.ConnectButton()->click();  // disconnect
    window.Tabs()->SetCurFocus(CMyTabCtrl::kUtcPage);
    // The long name is typed into the box's edit field. It is shown disconnected, on the UTC page.
    window.PortBox()->setEditText(
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    ok = Save(&window, folder, "main-port-long") && ok;
    window.PortBox()->showPopup();
    QApplication::processEvents();
    // The open list is its own top-level window, so grabbing view()->window() captures the list
    // rather than the main window.
    ok = Save(window.PortBox()->view()->window(), folder, "port-list") && ok;
    window.PortBox()->hidePopup();

    // The line lost under a command.
    window.SetSimulatedPort(path);
    window.ConnectButton()->click();
    ui.Reset();
    device.Stop();
    utc->SendButton()->click();
    ok = Save(&window, folder, "main-lost-line") && ok;
    // A message from the lost line, when there is one, is shown as a critical box and shot.
    if (!ui.Messages().empty()) {
        ok = SaveBox(&window, ui.Messages()[0].text, QMessageBox::Critical, QMessageBox::Ok, folder,
                     "lost-line-message") &&
             ok;
    }
    // The program exits with 0 only if every shot was written.
    return ok ? 0 : 1;
}
