#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace QtUI {

// A modal box built from dictionary keys, styled by ":/QMessageBox.css" and kept above every
// other window while open. The accepting button is named "acceptButton"; a null reject key
// leaves out the rejecting button "rejectButton". Escape and the close request count as the
// rejecting button, or as the only button of a one-button box. The parent does not parent the
// box: it is a top-level window of its own. Returns true when the accepting button closed it.
bool showMessageBox(const QString& titleKey, const QString& textKey, const QString& acceptKey,
                    const QString& rejectKey, QWidget* parent = nullptr,
                    QMessageBox::Icon icon = QMessageBox::NoIcon);

// The one-button box: showMessageBox with a null reject key.
bool showInfoBox(const QString& titleKey, const QString& textKey, const QString& acceptKey,
                 QWidget* parent = nullptr, QMessageBox::Icon icon = QMessageBox::NoIcon);

} // namespace QtUI
