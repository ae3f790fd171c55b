/*
 * Fills one form with either of two texts, chosen by mode, and turns its two buttons into the
 * dialog's accepted or rejected result. The factories differ only in the mode they pass. The
 * constructor sets up the form first, since localize() writes the title, body and button labels
 * into its widgets.
 */
#include "euladialog.h"

#include "ui_euladialog.h"

#include "dictionary.h"

namespace QtUI {

EULADialog::EULADialog(QWidget* parent, int alreadyAccepted, Qt::WindowFlags flags, int mode)
    : QDialog(parent, Qt::WindowFlags()),
      ui(new Ui::EULADialog),
      alreadyAccepted(alreadyAccepted),
      mode(mode)
{
    ui->setupUi(this);
    // setWindowFlags replaces the whole set, so empty flags are skipped: they would clear the
    // dialog type QDialog chose and embed it in its parent.
    if (flags != Qt::WindowFlags())
        setWindowFlags(flags);
    connect(ui->acceptButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->rejectButton, &QPushButton::clicked, this, &QDialog::reject);
    localize();
}

EULADialog::~EULADialog()
{
    delete ui;
}

EULADialog* EULADialog::createLicenseDialog(QWidget* parent, int alreadyAccepted,
                                            Qt::WindowFlags flags)
{
    return new EULADialog(parent, alreadyAccepted, flags, 0);
}

EULADialog* EULADialog::createPrivacyDialog(QWidget* parent, int alreadyAccepted,
                                            Qt::WindowFlags flags)
{
    return new EULADialog(parent, alreadyAccepted, flags, 1);
}

// Can be called again, as each text is set anew; a mode other than 0 or 1 gives an empty title and
// body.
void EULADialog::localize()
{
    QString title;
    QString text;
    if (mode == 0) {
        title = translate("LicenseDialogTitle", QStringList());
        text = translate("LicenseDialogBody", QStringList());
    } else if (mode == 1) {
        title = translate("PrivacyDialogTitle", QStringList());
        text = translate("PrivacyDialogBody", QStringList());
    }
    setWindowTitle(title);
    ui->textBrowser->setPlainText(text);
    if (alreadyAccepted) {
        ui->acceptButton->setText(translate("OK", QStringList()));
        ui->rejectButton->hide();
    } else {
        ui->acceptButton->setText(translate("Accept", QStringList()));
        ui->rejectButton->show();
    }
    ui->rejectButton->setText(translate("Decline", QStringList()));
}

} // namespace QtUI
