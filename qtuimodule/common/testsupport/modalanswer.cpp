/*
 * Drives modal dialogs from a repeating timer, which keeps firing inside the event loop that a
 * dialog's exec() runs. Each poll looks for a visible modal dialog not yet answered, records it
 * through describe and carries out the next step on it. Steps are used strictly in order, and
 * problems are collected as text for the test to read later.
 */
#include "modalanswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

namespace testsupport {

namespace {

constexpr int kPollMs = 10;
// About ten seconds without a dialog ends the wait.
constexpr int kMaxIdlePolls = 1000;

} // namespace

ModalSeen describe(QWidget* dialog)
{
    ModalSeen seen;
    seen.className = QString::fromLatin1(dialog->metaObject()->className());
    seen.windowTitle = dialog->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
        seen.text = box->text();
    else if (auto* browser = dialog->findChild<QTextBrowser*>())
        seen.text = browser->toPlainText();
    // Buttons are keyed by object name, so hidden and unnamed ones are left out.
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && !button->objectName().isEmpty())
            seen.buttons.insert(button->objectName(), button->text());
    }
    seen.styleSheet = dialog->styleSheet();
    seen.windowFlags = dialog->windowFlags();
    seen.hasParent = dialog->parentWidget() != nullptr;
    seen.isModal = dialog->isModal() || dialog->windowModality() != Qt::NonModal;
    return seen;
}

ModalAnswer::ModalAnswer(const QStringList& steps, QObject* parent)
    : QObject(parent), steps(steps), timer(new QTimer(this))
{
    connect(timer, &QTimer::timeout, this, &ModalAnswer::poll);
    timer->start(kPollMs);
}

ModalAnswer::~ModalAnswer() = default;

void ModalAnswer::poll()
{
    // With all steps used up the timer stops, and later dialogs are left unanswered.
    if (next >= steps.size()) {
        timer->stop();
        return;
    }
    QWidget* dialog = QApplication::activeModalWidget();
    // A dialog just answered may still be active at the next poll; comparing with lastAnswered
    // keeps it from consuming a second step.
    if (!dialog || !dialog->isVisible() || dialog == lastAnswered) {
        // The count restarts with each dialog, so the limit applies to each wait separately. On
        // giving up, next stays put and done() remains false.
        if (++idlePolls > kMaxIdlePolls) {
            failures << QString("no dialog for step %1 (%2)").arg(next).arg(steps[next]);
            timer->stop();
        }
        return;
    }
    idlePolls = 0;
    lastAnswered = dialog;
    dialogs.append(describe(dialog));
    // The step counts as used even if it then fails; done() learns of that from failures.
    const QString step = steps[next++];

    if (step == EscapeKey) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        return;
    }
    if (step == CloseRequest) {
        dialog->close();
        return;
    }
    // Goes through all buttons of that name, since the first may be hidden or disabled.
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>(step)) {
        if (button->isVisible() && button->isEnabled()) {
            button->click();
            return;
        }
    }
    failures << QString("%1 has no visible button \"%2\"").arg(dialogs.last().className, step);
    QTest::keyClick(dialog, Qt::Key_Escape);
}

} // namespace testsupport
