// pelnora-shots-tracks FOLDER: pictures of the track page and the download dialog.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "controls/CMyListCtrl.h"
#include "controls/CTextProgressCtrl.h"
#include "link/DeviceLink.h"
#include "sim/DeviceSimulator.h"
#include "tests/support/FakeUserInterface.h"
#include "tests/support/ShotsTheme.h"
#include "tracks/CTrackDlg.h"
#include "tracks/CTrackProgressDlg.h"

namespace {

// Runs the event loop for at least ms milliseconds, so timers, paints and queued signals are
// handled before a grab. Each pass handles events for at most 20 ms and then sleeps 5 ms, so the
// wait can overrun by one pass.
void Settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Grabs the widget and writes it under folder. On success the path goes to standard output; on
// failure a message goes to standard error and false comes back, so main can fold every result
// into its exit status.
bool Save(QWidget& widget, const QString& folder, const char* name) {
    const QString path = QDir(folder).filePath(QString::fromUtf8(name));
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
        return false;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Without a target folder the run stops with status 2 before any window is made.
    if (argc < 2) {
        std::fprintf(stderr, "usage: pelnora-shots-tracks FOLDER\n");
        return 2;
    }
    // The zero keeps any platform the caller has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static char settings[] = "/tmp/pelnora-shots-tracks-XXXXXX";  // keep the user's settings
    // mkdtemp fills in the XXXXXX in place, so the array must be writable; if it fails, the
    // settings location is left as it was.
    if (mkdtemp(settings) != nullptr) {
        setenv("XDG_CONFIG_HOME", settings, 1);
    }
    QApplication app(argc, argv);
    ApplyShotsTheme(app);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    sim::DeviceSimulator device;
    device.LoadDemoScenario();
    DeviceLink link;
    // Open throws when it cannot reach the simulator; any exception ends the run with status 1.
    try {
        link.m_port.Open(device.Start(), 115200, 0, 8, 0);
    } catch (...) {
        std::fprintf(stderr, "cannot open the simulator\n");
        return 1;
    }
    link.m_port.SetTimeouts(1000, 1000);
    FakeUserInterface ui;

    bool ok = true;
    CTrackDlg page(link, ui);
    page.LoadSettings();
    // The page gets at least 437 × 500, or more if its size hint asks for it.
    page.resize(page.sizeHint().expandedTo(QSize(437, 500)));
    page.show();
    Settle(200);
    ok &= Save(page, folder, "tracks_page_before.png");

    page.OnGetTable();
    // Rows 1 and 2 are marked only when they exist, so the picture shows one done row and one
    // selected row.
    if (page.List()->GetItemCount() > 2) {
        page.List()->SetItemData(1, CMyListCtrl::kDoneRowColour);
        page.List()->SetRowSelected(2, true);
    }
    Settle(200);
    ok &= Save(page, folder, "tracks_page_table.png");

    // The bar's own states: half-way in default colours, the page's colours, text at the
    // ends, a marquee block and a vertical bar.
    {
        QWidget sheet;
        sheet.resize(460, 230);
        const auto place = [&sheet](int x, int y, int w, int h) {
            auto* bar = new CTextProgressCtrl(&sheet);
            bar->setGeometry(x, y, w, h);
            return bar;
        };
        place(10, 10, 380, 24)->SetPos(50);
        CTextProgressCtrl* memory = place(10, 44, 380, 24);
        memory->SetBarColour(QColor(0, 200, 60));
        memory->SetRange32(0, 100000);
        // 37500 of 100000 puts this bar at 37.5 %.
        memory->SetPos(37500);
        CTextProgressCtrl* start = place(10, 78, 380, 24);
        start->AlignText(CTextProgressCtrl::AlignStart);
        start->SetPos(30);
        CTextProgressCtrl* end = place(10, 112, 380, 24);
        end->AlignText(CTextProgressCtrl::AlignEnd);
        end->SetPos(80);
        CTextProgressCtrl* marquee = place(10, 146, 380, 24);
        marquee->SetMarquee(true, 100000);
        marquee->SetPos(60);
        CTextProgressCtrl* label = place(10, 180, 380, 24);
        label->ShowPercent(false);
        label->SetText(QStringLiteral("Текст окна поверх полосы"));
        label->SetPos(64);
        CTextProgressCtrl* vertical = place(400, 10, 40, 200);
        vertical->SetVertical(true);
        vertical->SetPos(40);
        sheet.show();
        Settle(100);
        ok &= Save(sheet, folder, "tracks_progress_states.png");
    }

    // The download dialog part-way through a slowly sent track.
    sim::SimFaults faults;
    // The slower pacing leaves time to catch the dialog mid-transfer.
    faults.pacingBaud = 19200;
    device.SetFaults(faults);
    {
        CTrackProgressDlg progress(link, {0, 1}, ui, &page);
        progress.show();
        QElapsedTimer clock;
        clock.start();
        // Waits up to 8 s for a bar value strictly between 0 and 100, then 1.1 s more before the
        // grab.
        while (clock.elapsed() < 8000 &&
               (progress.Bar()->value() <= 0 || progress.Bar()->value() >= 100)) {
            Settle(50);
        }
        Settle(1100);
        ok &= Save(progress, folder, "tracks_download.png");
        // The clock still counts from the dialog's start, so the wait for it to close ends 30 s
        // after it opened; this lets its work end before the block destroys the dialog.
        progress.RequestStop();
        while (progress.isVisible() && clock.elapsed() < 30000) {
            Settle(50);
        }
    }

    // The list after a download stopped during its fourth track: only the kept rows stay grey.
    {
        faults.pacingBaud = 57600;
        device.SetFaults(faults);
        // The table is read again at the faster pacing before up to five rows are selected.
        page.OnGetTable();
        for (int row = 0; row < 5 && row < page.List()->GetItemCount(); ++row) {
            page.List()->SetRowSelected(row, true);
        }
        QTemporaryDir out;
        ui.QueueFile(out.filePath(QStringLiteral("tracks.kml")));
        QTimer stopper;
        // OnGetTrack keeps the event loop running, so this 20 ms timer fires during it and stops
        // the dialog once the caption names the fourth of five tracks.
        QObject::connect(&stopper, &QTimer::timeout, [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<CTrackProgressDlg*>(widget);
                if (dialog != nullptr &&
                    dialog->windowTitle() == QStringLiteral("Получение 4 трека из 5")) {
                    dialog->RequestStop();
                }
            }
        });
        stopper.start(20);
        page.OnGetTrack();
        stopper.stop();
        // Clearing the selection leaves the row colours, not the selection, in the picture.
        page.List()->clearSelection();
        Settle(200);
        ok &= Save(page, folder, "tracks_page_after_stop.png");
        if (ui.LastMessage() != nullptr) {
            std::printf("%s\n", ui.LastMessage()->text.toLocal8Bit().constData());
        }
    }
    link.m_port.Close();
    // The status is 0 only when every picture was written.
    return ok ? 0 : 1;
}
