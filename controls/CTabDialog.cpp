/*
 * Provides the helpers each page uses around a device command: checking a typed byte, reporting
 * link errors, and running a job on a worker behind a wait box. A DeviceException is first turned
 * into a LinkFailure, so both ShowLinkError overloads end in one message. m_waitBox is set only
 * while the box's Run is in progress.
 */
#include "controls/CTabDialog.h"

#include <QLineEdit>
#include <algorithm>

#include "controls/Accessibility.h"
#include "controls/CWaitBox.h"
#include "controls/UserInterface.h"
#include "link/DeviceException.h"
#include "link/DeviceLink.h"
#include "link/LinkFailure.h"
#include "link/SerialSpeed.h"

CTabDialog::CTabDialog(DeviceLink& link, UserInterface& ui, QWidget* parent)
    : QWidget(parent), m_link(link), m_ui(ui) {
    InstallAccessibility();  // before a screen reader asks about a page's controls
}

// Reads the text in one pass by index: leading blanks, one optional '+', then digits up to the
// first non-digit. " +007" gives 7 and "12abc" gives 12. "-1" and "" give false because no digit
// is read.
bool CTabDialog::ParseByteText(const QString& text, uint8_t& value) {
    int i = 0;
    const int size = int(text.size());
    while (i < size && text[i].isSpace()) {
        ++i;
    }
    if (i < size && text[i] == QLatin1Char('+')) {
        ++i;
    }
    unsigned number = 0;
    int digits = 0;
    while (i < size && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        number = number * 10 + unsigned(text[i].unicode() - '0');
        // The check runs after every digit, so the running number stays below 2560 and cannot
        // overflow on a long string. "300" fails at its third digit.
        if (number > 255) {
            return false;
        }
        ++digits;
        ++i;
    }
    if (digits == 0) {
        return false;
    }
    value = uint8_t(number);
    return true;
}

bool CTabDialog::ExchangeByteField(QLineEdit* field, uint8_t& member, bool quiet) {
    uint8_t value = 0;
    if (!ParseByteText(field->text(), value)) {
        // In quiet mode the failure is only returned: no message, and the focus and selection stay
        // where they were.
        if (quiet) {
            return false;
        }
        m_ui.ShowMessage(QStringLiteral("Enter an integer between 0 and 255."),
                         UserInterface::Icon::None);
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        return false;
    }
    member = value;
    return true;
}

bool CTabDialog::ShowLinkError(const MCommunication::DeviceException& error) {
    return ShowLinkError(DescribeLinkFailure(error));
}

bool CTabDialog::ShowLinkError(const LinkFailure& failure) {
    // The signal goes out before ShowMessage is called, so directly connected handlers have run
    // before the message appears.
    if (failure.lineLost) {
        emit LineLost();
    }
    const std::string text = failure.lineLost ? LineLostText(failure.text) : failure.text;
    m_ui.ShowMessage(QString::fromStdString(text), UserInterface::Icon::Error);
    return failure.lineLost;
}

void CTabDialog::RunWithWaitBox(const QString& text, const std::function<void()>& job,
                                int timeLimitMs, bool cancellable) {
    CWaitBox box(m_link, text, this,
                 cancellable ? CWaitBox::Cancel::Allowed : CWaitBox::Cancel::None);
    if (timeLimitMs > 0) {
        box.SetTimeLimit(timeLimitMs);
    }
    // The pointer refers to a stack object and is cleared as soon as Run returns, before box goes
    // out of scope.
    m_waitBox = &box;
    box.Run(job);
    m_waitBox = nullptr;
}

void CTabDialog::RunFileJob(const QString& text, const std::function<void()>& job) {
    RunWithWaitBox(text, job, 0, false);
}

// Adds the line time of bytes at the port's speed to the read time-out, working in 64 bits. For
// example, 5000 ms plus 2000 ms gives 7000. The result is capped at 24 hours (86,400,000 ms) so it
// fits an int.
int CTabDialog::LineTimeLimitMs(int64_t bytes) const {
    int32_t readMs = 0;
    int32_t writeMs = 0;
    m_link.m_transport->GetTimeouts(readMs, writeMs);
    const int64_t ms =
        int64_t(MCommunication::LineTimeMs(m_link.m_port.LineSpeed(), bytes)) + readMs;
    return int(std::min<int64_t>(ms, 24 * 3600 * 1000));
}
