#pragma once
// The route page: a route read from a file (KML, KMZ, GPX, CUP, OziExplorer) shown as a table
// and drawn to scale before it is sent; device names edited, points moved and removed; the
// route saved as GPX, KML or CUP.

#include <QImage>
#include <vector>

#include "controls/CTabDialog.h"
#include "link/RoutePoint.h"

class QLabel;
class QPainter;
class QPushButton;
class QTableWidget;
struct RouteReading;

// The route file dialog's filters: every kind together, then each.
extern const QString kRouteFilter;

class CRouteDlg : public CTabDialog {
    Q_OBJECT
public:
    enum Column { kNumber, kName, kDeviceName, kLatitude, kLongitude, kColumns };

    CRouteDlg(DeviceLink& link, UserInterface& ui, QWidget* parent = nullptr);

    // One click as before: choose a file, read it, ask what needs asking, send it; the table
    // then shows what was sent.
    void OnOpenAndSend();
    // Choose a file and show its points, sending nothing.
    void OnOpen();
    // Sends exactly what the table shows.
    void OnSendRoute();
    void OnSave();
    void OnMoveUp();
    void OnMoveDown();
    void OnRemove();

    QPushButton* OpenAndSendButton() const { return m_openAndSend; }
    QPushButton* OpenButton() const { return m_open; }
    QPushButton* SendButton() const { return m_send; }
    QPushButton* SaveButton() const { return m_save; }
    QPushButton* UpButton() const { return m_up; }
    QPushButton* DownButton() const { return m_down; }
    QPushButton* RemoveButton() const { return m_remove; }
    QTableWidget* Table() const { return m_table; }
    QLabel* NameCheck() const { return m_check; }
    const std::vector<RoutePoint>& Points() const { return m_points; }
    // The route as the page draws it: the points numbered, the legs, a scale.
    QImage RenderRoute(QSize size) const;

private:
    class RouteView;

    // Asks for a file and reads it, with the choice among several routes; false when the user
    // cancelled or the file was refused (said).
    bool ChooseAndRead(RouteReading& reading);
    // Sends points with the messages of the upload; true when sent.
    bool Upload(const std::vector<RoutePoint>& points);
    void SetPoints(std::vector<RoutePoint> points);
    void FillTable();
    // Marks the device names that cannot be sent or that two points share.
    void CheckNames();
    void MoveCurrent(int by);
    void OnNameEdited(int row, const QString& text);
    void DrawRoute(QPainter& painter, const QRect& area) const;

    std::vector<RoutePoint> m_points;
    QPushButton* m_openAndSend;
    QPushButton* m_open;
    QPushButton* m_send;
    QPushButton* m_save;
    QPushButton* m_up;
    QPushButton* m_down;
    QPushButton* m_remove;
    QTableWidget* m_table;
    QLabel* m_check;
    RouteView* m_view;
    bool m_filling = false;
};
