#pragma once
// The main window: port and speed, the connect toggle, the seven pages, the About box.

#include <QComboBox>
#include <QDialog>
#include <QStringList>
#include <memory>

#include "app/CPortComboBox.h"
#include "app/QtUserInterface.h"
#include "link/DeviceException.h"
#include "link/DeviceLink.h"

class CMyTabCtrl;
class CAnemometerDlg;
class CTerminalDlg;
class CTrackDlg;
class QPushButton;

// The program's only top-level window; owns the device link and the pages. It ends only by
// its close command (close box, Alt+F4, the window menu), which stores its values; Enter and
// Escape do nothing here. A close while a command runs asks first and then waits for it.
class CPelnoraDlg : public QDialog {
    Q_OBJECT
public:
    // ui: where the pages' messages go; null means real Qt dialogs.
    explicit CPelnoraDlg(UserInterface* ui = nullptr, QWidget* parent = nullptr);
    ~CPelnoraDlg() override;

    // Puts the built-in simulator's device into the port box (that path is not stored) and
    // says so in the title.
    void SetSimulatedPort(const QString& path);

    // The toggle's handler: connect when checked, else disconnect.
    void OnConnectToggled(bool checked);
    void OpenAbout();
    // A page's command found the line gone: the port is closed and the window shows itself
    // disconnected (the page tells the user).
    void OnLineLost();

    // The dialog's default OK and Cancel commands (Enter, Escape) do not end this window.
    void accept() override {}
    void reject() override {}

    DeviceLink& Link() { return m_link; }
    CMyTabCtrl* Tabs() const { return m_tabs; }
    QComboBox* PortBox() const { return m_port; }
    QComboBox* SpeedBox() const { return m_speed; }
    QPushButton* ConnectButton() const { return m_connect; }
    QPushButton* AboutButton() const { return m_about; }
    CAnemometerDlg* AnemometerPage() const;
    CTrackDlg* TrackPage() const;
    CTerminalDlg* TerminalPage() const;

    static const QStringList& Speeds();
    // The error box text of a failed connection; a refused open says how to get access, a
    // path that is no terminal says so.
    static QString ConnectFailureText(const MCommunication::DeviceException& error);
    // The question of a close while a command runs behind its box (Enter answers "Нет").
    static QString CloseQuestion();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Connect();
    void Disconnect();
    // Toggle, its text and the port and speed boxes (locked while connected).
    void ShowConnected(bool connected);
    void StoreWindowSettings();
    // A close confirmed while a command ran: closes once the command has ended.
    void CloseWhenDone();

    std::unique_ptr<QtUserInterface> m_qtUi;
    UserInterface* m_ui;
    DeviceLink m_link;
    CMyTabCtrl* m_tabs;
    CPortComboBox* m_port;
    QComboBox* m_speed;
    QPushButton* m_connect;
    QPushButton* m_about;
    QString m_simulatedPort;
    bool m_closeWhenDone = false;
};
