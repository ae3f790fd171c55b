#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

class QTimer;
class QWidget;

namespace testsupport {

// What a modal dialog showed at the moment it was answered.
struct ModalSeen {
    QString className;   // e.g. "QMessageBox", "QtUI::EULADialog"
    QString windowTitle;
    QString text;        // a message box's text, a dialog's first text browser's plain text
    QMap<QString, QString> buttons; // visible buttons: object name -> caption
    QString styleSheet;
    Qt::WindowFlags windowFlags;
    bool hasParent = false;
    bool isModal = false;
};

// Answers the modal dialogs that open after it is made, one step per dialog, from the event
// loop that the dialog's exec() runs. A step is the object name of the visible button to click,
// or EscapeKey / CloseRequest. Make it before the call that opens the dialog:
//
//     testsupport::ModalAnswer answer({"acceptButton"});
//     QVERIFY(QtUI::showMessageBox("T", "B", "OK", "Cancel"));
//     QVERIFY(answer.done());
//
// A dialog without the named button is rejected with Escape and the step counts as failed, so
// a test never hangs on an unexpected dialog; neither does it wait forever for one that does
// not come.
class ModalAnswer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* EscapeKey = "<escape>";
    static constexpr const char* CloseRequest = "<close>";

    explicit ModalAnswer(const QStringList& steps, QObject* parent = nullptr);
    ~ModalAnswer() override;

    // Every step was carried out as asked.
    bool done() const { return next == steps.size() && failures.isEmpty(); }
    const QVector<ModalSeen>& seen() const { return dialogs; }
    // Why a step could not be carried out, for the test's failure message.
    QString errors() const { return failures.join("; "); }

private slots:
    void poll();

private:
    QStringList steps;
    int next = 0;
    int idlePolls = 0;
    QVector<ModalSeen> dialogs;
    QStringList failures;
    QPointer<QWidget> lastAnswered;
    QTimer* timer;
};

// The seen state of a widget that is on screen now (for non-modal checks).
ModalSeen describe(QWidget* dialog);

} // namespace testsupport
