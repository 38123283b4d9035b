#include "app/CPortComboBox.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>

namespace {

// Shows each port's description after its path in the open list.
class PortItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString description = index.data(CPortComboBox::kDescriptionRole).toString();
        if (!description.isEmpty()) {
            option->text += QStringLiteral("  —  ") + description;
        }
    }
};

const QString kByIdFolder = QStringLiteral("/dev/serial/by-id");

}  // namespace

CPortComboBox::CPortComboBox(QWidget* parent)
    : QComboBox(parent), m_watcher(new QFileSystemWatcher(this)), m_settle(new QTimer(this)) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Room for the names under /dev/serial/by-id; the whole path is the tooltip.
    setMinimumContentsLength(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setItemDelegate(new PortItemDelegate(this));
    connect(this, &QComboBox::editTextChanged, this,
            [this](const QString& text) { setToolTip(text); });
    m_settle->setSingleShot(true);
    m_settle->setInterval(300);
    connect(m_settle, &QTimer::timeout, this, [this] {
        WatchDevices();
        if (view()->isVisible() || (lineEdit() != nullptr && lineEdit()->hasFocus())) {
            m_settle->start();  // not under the user's hands: once the list or the typing is done
            return;
        }
        RefreshPorts();
    });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle,
            qOverload<>(&QTimer::start));
    WatchDevices();
}

void CPortComboBox::WatchDevices() {
    // The by-id folder exists only while a USB serial device is plugged in.
    for (const QString& folder :
         {QStringLiteral("/dev"), QStringLiteral("/dev/serial"), kByIdFolder}) {
        if (!m_watcher->directories().contains(folder) && QFileInfo(folder).isDir()) {
            m_watcher->addPath(folder);
        }
    }
}

void CPortComboBox::RefreshPorts() {
    const std::vector<Port> ports = ListSerialPorts();
    bool same = int(ports.size()) == count();
    for (int i = 0; same && i < count(); ++i) {
        same = itemText(i) == ports[std::size_t(i)].path &&
               itemData(i, kDescriptionRole).toString() == ports[std::size_t(i)].description;
    }
    if (same) {
        return;  // /dev changes for many reasons; the list only when a port came or went
    }
    const QString typed = currentText();
    const QSignalBlocker block(this);
    clear();
    int widest = 0;
    const QFontMetrics metrics(view()->font());
    for (const Port& port : ports) {
        addItem(port.path);
        const int row = count() - 1;
        setItemData(row, port.description, kDescriptionRole);
        setItemData(row,
                    port.description.isEmpty() ? port.path
                                               : port.path + QLatin1Char('\n') + port.description,
                    Qt::ToolTipRole);
        const QString shown = port.description.isEmpty()
                                  ? port.path
                                  : port.path + QStringLiteral("  —  ") + port.description;
        widest = std::max(widest, metrics.horizontalAdvance(shown));
    }
    // The open list is as wide as its longest entry, even where the box is narrower.
    view()->setMinimumWidth(widest + 4 * metrics.averageCharWidth() +
                            style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    setCurrentIndex(findText(typed));
    setEditText(typed);
    setToolTip(typed);
}

void CPortComboBox::showPopup() {
    RefreshPorts();
    QComboBox::showPopup();
}
