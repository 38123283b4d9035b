// The serial ports present on Windows: the COMn names the system lists in the registry
// (HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM), one value per port, its data the name. The
// registry has no product names, so the entries have no description.

#include <windows.h>

#include <algorithm>

#include "app/CPortComboBox.h"

QString CPortComboBox::DefaultPortName() {
    return QStringLiteral("COM1");
}

std::vector<CPortComboBox::Port> CPortComboBox::ListSerialPorts() {
    std::vector<Port> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return ports;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];  // the driver's device, e.g. \Device\Serial0
        DWORD nameLength = DWORD(std::size(name));
        wchar_t data[256];
        DWORD dataBytes = sizeof(data) - sizeof(wchar_t);
        DWORD type = 0;
        const LONG status = RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataBytes);
        if (status == ERROR_MORE_DATA) {
            continue;  // not a port name
        }
        if (status != ERROR_SUCCESS) {
            break;
        }
        if (type != REG_SZ) {
            continue;
        }
        data[dataBytes / sizeof(wchar_t)] = L'\0';
        const QString port = QString::fromWCharArray(data).trimmed();
        if (!port.isEmpty() &&
            std::none_of(ports.begin(), ports.end(), [&](const Port& p) { return p.path == port; })) {
            ports.push_back({port, QString()});
        }
    }
    RegCloseKey(key);
    // COM2 before COM10.
    std::sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) {
        return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
    });
    return ports;
}
