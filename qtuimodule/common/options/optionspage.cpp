#include "optionspage.h"

#include "dictionary.h"
#include "euladialog.h"
#include "messagebox.h"
#include "networkmanager.h"
#include "resourcehandler.h"
#include "restartexitcode.h"
#include "ui_optionspage.h"

#include <QCoreApplication>
#include <QDialog>

namespace QtUI {

namespace {

QString switchText(bool checked)
{
    return translate(checked ? QStringLiteral("SwitchStateOn") : QStringLiteral("SwitchStateOff"));
}

} // namespace

OptionsPage::OptionsPage(QWidget* parent)
    : QWidget(parent), ui(new Ui::OptionsPage)
{
    ui->setupUi(this);
    networkManager = NetworkManager::instance();
    connect(this, &OptionsPage::logoutOnClose, networkManager, &NetworkManager::onLogoutOnCloseToggled);
    connect(ui->rememberCheckButton, &QPushButton::toggled, this, &OptionsPage::logoutOnClose);
    connect(ui->rememberCheckButton, &QPushButton::toggled, this, &OptionsPage::onButtonChecked);
    connect(ui->readPrivacyButton, &QPushButton::clicked, this, &OptionsPage::onReadPrivacyClicked);
    // A stored user stays remembered; the connections above relay it at once.
    if (networkManager->isLoggedIn())
        ui->rememberCheckButton->setChecked(true);
    localize();
}

OptionsPage::~OptionsPage() = default;

void OptionsPage::localize()
{
    ui->rememberMeLabel->setText(translate(QStringLiteral("RememberMe")));
    ui->readPrivacyButton->setText(translate(QStringLiteral("ReadPrivacy")));
    ui->rememberCheckButton->setText(switchText(ui->rememberCheckButton->isChecked()));
}

void OptionsPage::onButtonChecked(bool checked)
{
    if (auto* button = qobject_cast<QPushButton*>(sender()))
        button->setText(switchText(checked));
}

void OptionsPage::onReadPrivacyClicked()
{
    ResourceHandler* resourceHandler = ResourceHandler::instance();
    const bool acceptedBefore = resourceHandler->isPrivacyAccepted();
    EULADialog* dialog = EULADialog::createPrivacyDialog(this, acceptedBefore ? 1 : 0, Qt::WindowFlags());
    const int result = dialog->exec();
    delete dialog;
    if (result != QDialog::Accepted || acceptedBefore)
        return;
    resourceHandler->setAccepted(QStringLiteral("privacy"));
    showInfoBox(QStringLiteral("RestartDialogTitle"), QStringLiteral("RestartDialogBody"),
                QStringLiteral("OK"), this);
    QCoreApplication::exit(RestartExitCode);
}

} // namespace QtUI
