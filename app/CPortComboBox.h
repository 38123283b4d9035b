#pragma once
// The port box of the main window.

#include <QComboBox>
#include <QString>
#include <vector>

class QFileSystemWatcher;
class QTimer;

// Editable port box listing the serial devices present, each with its USB description where
// the system has one; the list follows adapters plugged in or out and is read anew on opening.
class CPortComboBox : public QComboBox {
    Q_OBJECT
public:
    // Where an entry's USB description is kept (the entry's text is the path alone).
    static constexpr int kDescriptionRole = Qt::UserRole + 1;

    explicit CPortComboBox(QWidget* parent = nullptr);
    void showPopup() override;
    // Lists the ports present now; the text in the box stays as it is.
    void RefreshPorts();

    struct Port {
        QString path;
        QString description;  // "FT232R USB UART (FTDI)", empty when the system has none
    };
    // The ports present now: /dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*, /dev/serial/by-id/*; on
    // Windows the COMn names the system lists (PortListLinux.cpp, PortListWindows.cpp).
    static std::vector<Port> ListSerialPorts();
    // The port of the first run: /dev/ttyUSB0, on Windows COM1.
    static QString DefaultPortName();

private:
    void WatchDevices();

    QFileSystemWatcher* m_watcher;
    QTimer* m_settle;  // device links appear a moment after the device node
};
