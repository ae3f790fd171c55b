#pragma once

#include <QDialog>

namespace Ui {
class EULADialog;
}

namespace QtUI {

// Shows the licence agreement (mode 0) or the privacy terms (mode 1) for acceptance, or with a
// single "OK" when they are already accepted. It only reports the answer: Accepted for the
// accepting button, Rejected for the other one, Escape or closing. Storing consent is the
// caller's business.
class EULADialog : public QDialog {
    Q_OBJECT
public:
    EULADialog(QWidget* parent, int alreadyAccepted, Qt::WindowFlags flags, int mode);
    ~EULADialog() override;

    // New dialogs owned by the caller, who runs them with exec() and deletes them.
    static EULADialog* createLicenseDialog(QWidget* parent, int alreadyAccepted,
                                           Qt::WindowFlags flags = Qt::WindowFlags());
    static EULADialog* createPrivacyDialog(QWidget* parent, int alreadyAccepted,
                                           Qt::WindowFlags flags = Qt::WindowFlags());

public slots:
    void localize();

private:
    Ui::EULADialog* ui;
    int alreadyAccepted;
    int mode;
};

} // namespace QtUI
