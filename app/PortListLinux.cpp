// The serial ports present on Linux: the device nodes, with what the system knows of each.

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>
#include <algorithm>

#include "app/CPortComboBox.h"

QString CPortComboBox::DefaultPortName() {
    return QStringLiteral("/dev/ttyUSB0");
}

// The by-id entries are symlinks. canonicalFilePath resolves them to their node, so a link gets
// its node's description, keyed by systemLocation. A device can appear twice: once as its node and
// once as its link.
std::vector<CPortComboBox::Port> CPortComboBox::ListSerialPorts() {
    // What the system knows of each device node: its USB product and maker.
    QHash<QString, QString> descriptions;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QString text = info.description().trimmed();
        const QString maker = info.manufacturer().trimmed();
        // The maker is appended only when the description lacks it: "FT232R USB UART" and "FTDI"
        // give "FT232R USB UART (FTDI)".
        if (!maker.isEmpty() && !text.contains(maker, Qt::CaseInsensitive)) {
            text = text.isEmpty() ? maker : text + QStringLiteral(" (") + maker + QLatin1Char(')');
        }
        if (!text.isEmpty()) {
            descriptions.insert(info.systemLocation(), text);
        }
    }
    std::vector<Port> ports;
    const auto add = [&](const QString& path) {
        ports.push_back({path, descriptions.value(QFileInfo(path).canonicalFilePath())});
    };
    const QDir dev(QStringLiteral("/dev"));
    for (const QString& pattern :
         {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*"), QStringLiteral("ttyS*")}) {
        // QDir::System is needed because device nodes are not regular files. Shorter names sort
        // first, so "ttyS2" (5 characters) precedes "ttyS10" (6).
        QStringList names = dev.entryList({pattern}, QDir::System | QDir::Files, QDir::Name);
        // ttyS2 before ttyS10.
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        for (const QString& name : names) {
            add(dev.filePath(name));
        }
    }
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QString& name : byId.entryList(QDir::System | QDir::Files, QDir::Name)) {
        add(byId.filePath(name));
    }
    return ports;
}

