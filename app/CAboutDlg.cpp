/*
 * Builds the About box as a fixed-size grid: an icon spanning the first three rows beside the
 * version text and two rich-text link labels, a hidden note row, and a centred OK button. The
 * labels never open links themselves; each activation goes to OnLinkClicked, which passes the
 * address to the replaceable m_opener. A true result hides the note, and a false one shows the
 * address in it for copying. The opener starts as the desktop-services call and can be swapped
 * through the header's setters.
 */
#include "app/CAboutDlg.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include "app/AppIcon.h"

const QString CAboutDlg::kVersionText = QStringLiteral("Ombrelt, версия 1.3.0.1550");
const QString CAboutDlg::kMakerUrl = QStringLiteral("https://pelnora.example.org/");
const QString CAboutDlg::kDeviceUrl = QStringLiteral("https://pelnora.example.org/device/");

namespace {

// External opening is turned off so that linkActivated fires and the dialog's opener decides. Tab
// focus lets keyboard users reach and activate the links.
QLabel* LinkLabel(const QString& html, QWidget* parent) {
    auto* label = new QLabel(html, parent);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setOpenExternalLinks(false);
    label->setFocusPolicy(Qt::TabFocus);
    return label;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent),
      m_version(new QLabel(kVersionText, this)),
      m_rights(LinkLabel(
          QStringLiteral("© 2026 <a href=\"%1\">Velmarin</a>. Все права защищены.").arg(kMakerUrl),
          this)),
      m_device(LinkLabel(
          QStringLiteral("<a href=\"%1\">Веб-страница с описанием устройства</a>").arg(kDeviceUrl),
          this)),
      m_linkNote(new QLabel(this)),
      m_opener([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {
    setWindowTitle(QStringLiteral("О программе"));
    // Plain text keeps the version string from ever being read as markup.
    m_version->setTextFormat(Qt::PlainText);

    auto* icon = new QLabel(this);
    icon->setPixmap(PelnoraIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setCenterButtons(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    grid->setContentsMargins(14, 14, 14, 12);
    grid->addWidget(icon, 0, 0, 3, 1);
    grid->addWidget(m_version, 0, 1);
    grid->addWidget(m_rights, 1, 1);
    grid->addWidget(m_device, 2, 1);
    m_linkNote->setWordWrap(true);
    m_linkNote->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_linkNote->hide();
    grid->addWidget(m_linkNote, 3, 1);
    grid->addWidget(buttons, 4, 0, 1, 2);
    // A fixed size makes the box grow and shrink as the note row is shown or hidden.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_rights, &QLabel::linkActivated, this, &CAboutDlg::OnLinkClicked);
    connect(m_device, &QLabel::linkActivated, this, &CAboutDlg::OnLinkClicked);
}

void CAboutDlg::OnLinkClicked(const QString& url) {
    // If an earlier failure showed the note, a later success hides it again.
    if (m_opener(QUrl(url))) {
        m_linkNote->hide();
        return;
    }
    // No browser took it: the address, to be copied by hand.
    m_linkNote->setText(QStringLiteral("Не удалось открыть ссылку в браузере. Адрес: ") + url);
    m_linkNote->show();
}
