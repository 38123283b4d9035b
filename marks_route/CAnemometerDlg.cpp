/*
 * Tab that sends the anemometer calibration, a reference byte and an onboard byte, to the device.
 * LoadSettings fills both fields from saved settings and SaveSettings writes them back. Send stays
 * disabled until SetDeviceSupport(true), while SetDeviceSupport(false) shows the red warning
 * instead. A send reads both fields, lets CalibrationRefusal veto the pair, then hands it to the
 * link and reports the outcome through the user interface.
 */
#include "marks_route/CAnemometerDlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/CLabel.h"
#include "controls/Settings.h"
#include "controls/UserInterface.h"
#include "link/DeviceException.h"
#include "link/DeviceLink.h"
#include "link/UserTexts.h"
#include "marks_route/SettingsRules.h"

namespace {
// These are the settings keys; values saved under any other names are not read back.
const QString kSection = QStringLiteral("Anemometer");
const QString kReferenceEntry = QStringLiteral("Calibration Anemometer");
const QString kOnboardEntry = QStringLiteral("Onboard Anemometer");
}  // namespace

CAnemometerDlg::CAnemometerDlg(DeviceLink& link, UserInterface& ui, QWidget* parent)
    : CTabDialog(link, ui, parent),
      m_warning(new CLabel(QString::fromUtf8(UserText::kNoAnemometer), this)),
      m_referenceEdit(new QLineEdit(this)),
      m_onboardEdit(new QLineEdit(this)),
      m_send(new QPushButton(QStringLiteral("Пере&дать"), this)) {
    m_warning->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QSizePolicy keepPlace = m_warning->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);  // the calibration group never moves
    m_warning->setSizePolicy(keepPlace);
    // The warning starts hidden and Send starts disabled until SetDeviceSupport says whether the
    // device can take a calibration.
    m_warning->hide();
    m_send->setEnabled(false);
    m_send->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    auto* group = new QGroupBox(QStringLiteral("Калибровка"), this);
    auto* grid = new QGridLayout(group);
    auto* referenceLabel = new QLabel(QStringLiteral("Калибровочный &анемометер:"), group);
    auto* onboardLabel = new QLabel(QStringLiteral("&Бортовой анемометер:"), group);
    referenceLabel->setBuddy(m_referenceEdit);
    onboardLabel->setBuddy(m_onboardEdit);
    m_referenceEdit->setAccessibleName(QStringLiteral("Калибровочный анемометер"));
    m_onboardEdit->setAccessibleName(QStringLiteral("Бортовой анемометер"));
    grid->addWidget(referenceLabel, 0, 0, Qt::AlignRight);
    grid->addWidget(onboardLabel, 1, 0, Qt::AlignRight);
    grid->addWidget(m_referenceEdit, 0, 1);
    grid->addWidget(m_onboardEdit, 1, 1);
    // Send spans both rows of column 2 and, being Expanding vertically, fills their height. The
    // stretch on column 0 gives spare width to the labels, so the fields and the button stay at
    // the right.
    grid->addWidget(m_send, 0, 2, 2, 1);
    grid->setColumnStretch(0, 1);
    for (QLineEdit* edit : {m_referenceEdit, m_onboardEdit}) {
        edit->setFixedWidth(60);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_warning);
    layout->addWidget(group);
    layout->addStretch(1);
    connect(m_send, &QPushButton::clicked, this, &CAnemometerDlg::OnSendCalibration);
}

void CAnemometerDlg::LoadSettings() {
    // Stored values are cut to their low byte, so a saved 300 loads as 300 & 0xFF = 44.
    m_reference = uint8_t(ReadSettingInt(kSection, kReferenceEntry, 0) & 0xFF);
    m_onboard = uint8_t(ReadSettingInt(kSection, kOnboardEntry, 0) & 0xFF);
    m_warning->SetTextColor(QColor(255, 0, 0));
    m_referenceEdit->setText(QString::number(m_reference));
    m_onboardEdit->setText(QString::number(m_onboard));
}

void CAnemometerDlg::SaveSettings() {
    // At close a refused field keeps its last good value, without a message.
    ReadFields(true);
    WriteSettingInt(kSection, kReferenceEntry, m_reference);
    WriteSettingInt(kSection, kOnboardEntry, m_onboard);
}

// The && stops at the first refusal, so when the reference field is refused the onboard field is
// not read and keeps its member value.
bool CAnemometerDlg::ReadFields(bool quiet) {
    return ExchangeByteField(m_referenceEdit, m_reference, quiet) &&
           ExchangeByteField(m_onboardEdit, m_onboard, quiet);
}

void CAnemometerDlg::SetDeviceSupport(bool supported) {
    m_send->setEnabled(supported);
    m_warning->setVisible(!supported);
}

void CAnemometerDlg::DisableSend() {
    m_send->setEnabled(false);
}

void CAnemometerDlg::OnSendCalibration() {
    // A refused field has been reported; nothing is checked or sent.
    if (!ReadFields()) {
        return;
    }
    // A non-null text means the pair is refused; it is shown as an error and nothing reaches the
    // device.
    if (const char* refusal = CalibrationRefusal(m_reference, m_onboard)) {
        m_ui.ShowMessage(QString::fromUtf8(refusal), UserInterface::Icon::Error);
        return;
    }
    try {
        m_link.SendAnemometerCalibration(m_reference, m_onboard);
    } catch (const MCommunication::LLDevException& error) {
        ShowLinkError(error);
        return;
    }
    m_ui.ShowMessage(QString::fromUtf8(kCalibrationSent), UserInterface::Icon::Information);
}
