/*
 * Builds a message box from dictionary keys and blocks the caller in a nested event loop until the
 * user answers. The one-button form calls the two-button one with a null reject key, so both share
 * style and result.
 */
#include "messagebox.h"

#include "dictionary.h"
#include "resourcehandler.h"

#include <QPushButton>

namespace QtUI {

bool showMessageBox(const QString& titleKey, const QString& textKey, const QString& acceptKey,
                    const QString& rejectKey, QWidget* /*parent*/, QMessageBox::Icon icon)
{
    QMessageBox box;
    box.setWindowTitle(translate(titleKey, QStringList()));
    box.setModal(true);
    box.setIcon(icon);
    // Dictionary texts may come from synchronised files: never let them turn into markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(translate(textKey, QStringList()));

    QPushButton* accept = box.addButton(translate(acceptKey, QStringList()), QMessageBox::AcceptRole);
    accept->setObjectName("acceptButton");
    // Null, not empty, is the test: an empty but non-null key still adds the second button.
    if (!rejectKey.isNull()) {
        QPushButton* reject =
            box.addButton(translate(rejectKey, QStringList()), QMessageBox::RejectRole);
        reject->setObjectName("rejectButton");
    }

    QString styleSheet;
    if (ResourceHandler::readTextFile(":/QMessageBox.css", styleSheet))
        box.setStyleSheet(styleSheet);

    // Set before exec() shows the box, since changing the flags of a visible window hides it.
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.exec();
    box.setWindowFlags(box.windowFlags() & ~Qt::WindowStaysOnTopHint);
    return box.clickedButton() == accept;
}

bool showInfoBox(const QString& titleKey, const QString& textKey, const QString& acceptKey,
                 QWidget* parent, QMessageBox::Icon icon)
{
    return showMessageBox(titleKey, textKey, acceptKey, QString(), parent, icon);
}

} // namespace QtUI
