#include "optionspage.h"

#include "scrollablepanel.h"

#include "dictionary.h"
#include "euladialog.h"
#include "messagebox.h"
#include "networkmanager.h"
#include "resourcehandler.h"
#include "restartexitcode.h"
#include "ui_optionspage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QIntValidator>
#include <QLineEdit>
#include <QRegularExpression>
#include <QUrl>

#include <initializer_list>

namespace QtUI {

namespace {

const char* const kLinkProperty = "link";

QString switchText(bool checked)
{
    return translate(checked ? QStringLiteral("SwitchStateOn") : QStringLiteral("SwitchStateOff"));
}

// The product's own web domain, so that the product and help links follow the application name.
QString productDomain()
{
    QString name = QCoreApplication::applicationName().toLower();
    name.remove(QRegularExpression(QStringLiteral("[^a-z0-9-]")));
    return name + QStringLiteral(".example");
}

// The sides of a custom test resolution: what our test workloads draw (the ray tracer takes 16
// to 8192) and well within what an OpenGL 4 surface takes (16384 at least).
constexpr int kMinCustomSide = 16;
constexpr int kMaxCustomSide = 8192;

// A field that does not read as a side the tests take counts as 0, so a partial entry (a side
// still below the smallest while it is typed) means "none": no test fails on it.
int fieldValue(const QLineEdit* edit)
{
    bool ok = false;
    const int value = edit->text().toInt(&ok, 10);
    return ok && value >= kMinCustomSide && value <= kMaxCustomSide ? value : 0;
}

// Whole numbers of a side, digits only: a group separator of the user's locale would make a
// width the page cannot read. A keystroke or a paste past the largest side is refused, so no
// text stands in the field that reads as another number; a side below the smallest becomes
// the smallest when the edit ends.
class SideValidator : public QIntValidator
{
public:
    explicit SideValidator(QObject* parent) : QIntValidator(kMinCustomSide, kMaxCustomSide, parent)
    {
        QLocale digitsOnly = QLocale::c();
        digitsOnly.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        setLocale(digitsOnly);
    }

    State validate(QString& input, int& pos) const override
    {
        const State state = QIntValidator::validate(input, pos);
        if (state != Intermediate || input.isEmpty())
            return state;
        for (const QChar c : input) {
            if (!c.isDigit())
                return Invalid;
        }
        bool ok = false;
        const qlonglong value = input.toLongLong(&ok);
        return ok && value <= top() ? Intermediate : Invalid;
    }

    void fixup(QString& input) const override
    {
        bool ok = false;
        if (input.toLongLong(&ok) < bottom() && ok)
            input = QString::number(bottom());
    }
};

// Refuses a form with an empty field: the missing-data box, then the focus on the first empty one.
bool refuseEmptyField(std::initializer_list<QLineEdit*> fields, QWidget* page)
{
    for (QLineEdit* field : fields) {
        if (field->text().isEmpty()) {
            showInfoBox(QStringLiteral("MissingParametersDialogTitle"), QStringLiteral("MissingParametersDialogBody"),
                        QStringLiteral("OK"), page);
            field->setFocus();
            return true;
        }
    }
    return false;
}

// A refusal of the service, with the field to mend.
void askToRetry(const QString& titleKey, const QString& textKey, QLineEdit* field, QWidget* page)
{
    showInfoBox(titleKey, textKey, QStringLiteral("Retry"), page);
    field->setFocus();
}

} // namespace

OptionsPage::OptionsPage(QWidget* parent)
    : QWidget(parent), ui(new Ui::OptionsPage), networkManager(nullptr), devicePixelRatio(1.0)
{
    ui->setupUi(this);

    devicePixelRatio = QWidget::devicePixelRatio();
    if (devicePixelRatio > 1.0)
        setPixelRatioPictures();

    networkManager = NetworkManager::instance();
    // The manager reports the failures of every request; a failed start-up handshake or test
    // descriptor is no refused login.
    connect(networkManager, &NetworkManager::requestFailed, this, &OptionsPage::onRequestFailed);
    connect(networkManager, &NetworkManager::requestFinished, this, &OptionsPage::onRequestFinished);
    connect(networkManager, &NetworkManager::registrationSucceeded, this, &OptionsPage::onRegistrationSucceeded);
    connect(networkManager, &NetworkManager::loggedIn, this, &OptionsPage::onLoggedIn);
    connect(networkManager, &NetworkManager::loggedOut, this, &OptionsPage::onLoggedOut);
    connect(this, &OptionsPage::logoutOnClose, networkManager, &NetworkManager::onLogoutOnCloseToggled);

    widthValidator = new SideValidator(this);
    heightValidator = new SideValidator(this);
    ui->customResWidthEdit->setValidator(widthValidator);
    ui->customResHeightEdit->setValidator(heightValidator);

    ui->followUsPanel->hide();
    ui->registerPanel->hide();

    setLoginAction(&OptionsPage::onLoginClicked);
    // The social buttons keep their size and stand centred in whatever width the panel has.
    ui->socialLayout->setContentsMargins(0, 0, 0, 0);
    ui->socialLayout->setAlignment(Qt::AlignCenter);
    // A screen too short for the page scrolls it rather than squeezing its buttons and fields;
    // on a narrow one the account column gives up its floor width to the panel beside it, as its
    // fields and buttons need less.
    ui->settingsWidget->setMinimumWidth(0);
    makeScrollable(ui->contentWidget);

    connect(ui->userLineEdit, &QLineEdit::returnPressed, this, &OptionsPage::onLoginClicked);
    connect(ui->passLineEdit, &QLineEdit::returnPressed, this, &OptionsPage::onLoginClicked);
    connect(ui->registerButton, &QPushButton::clicked, this, &OptionsPage::onRegisterClicked);
    connect(ui->registerCloseButton, &QPushButton::clicked, this, &OptionsPage::onRegisterCloseClicked);
    connect(ui->submitButton, &QPushButton::clicked, this, &OptionsPage::onSubmitButtonClicked);
    for (QLineEdit* edit : {ui->registerUserLineEdit, ui->registerPassLineEdit1, ui->registerPassLineEdit2,
                            ui->registerEmailLineEdit})
        connect(edit, &QLineEdit::returnPressed, this, &OptionsPage::onSubmitButtonClicked);
    connect(ui->followUsButton, &QPushButton::clicked, this, &OptionsPage::onFollowUsClicked);
    connect(ui->followUsCloseButton, &QPushButton::clicked, this, &OptionsPage::onFollowUsCloseClicked);
    connect(ui->readLicenseButton, &QPushButton::clicked, this, &OptionsPage::onReadEULAClicked);
    connect(ui->readPrivacyButton, &QPushButton::clicked, this, &OptionsPage::onReadPrivacyClicked);
    connect(ui->clearResultHistoryButton, &QPushButton::clicked, this, &OptionsPage::onClearResultsClicked);
    connect(ResourceHandler::instance(), &ResourceHandler::resultsCleared, this, &OptionsPage::onResultsCleared);
    for (QPushButton* link : {ui->twitterButton, ui->linkedinButton, ui->youtubeButton, ui->vimeoButton,
                              ui->gplusButton, ui->facebookButton, ui->productLinkButton, ui->orgLinkButton,
                              ui->contactusButton})
        connect(link, &QPushButton::clicked, this, &OptionsPage::onExternalLinkClicked);
    connect(ui->rememberCheckButton, &QPushButton::toggled, this, &OptionsPage::logoutOnClose);
    connect(ui->rememberCheckButton, &QPushButton::toggled, this, &OptionsPage::onButtonChecked);
    connect(ui->customResCheckButton, &QPushButton::toggled, this, &OptionsPage::onButtonChecked);
    connect(ui->customResCheckButton, &QPushButton::toggled, this, &OptionsPage::onCustomResChecked);
    for (QLineEdit* edit : {ui->customResWidthEdit, ui->customResHeightEdit}) {
        connect(edit, &QLineEdit::editingFinished, this, &OptionsPage::onCustomResEdited);
        connect(edit, &QLineEdit::textChanged, this, &OptionsPage::onCustomResEdited);
        // A keystroke past the largest side is dropped: the note says why.
        connect(edit, &QLineEdit::inputRejected, this, [this] { showCustomResRange(true); });
    }
    ui->customResRangeLabel->hide();

    const QString domain = productDomain();
    ui->productLinkButton->setProperty(kLinkProperty, QStringLiteral("https://www.%1/").arg(domain));
    ui->contactusButton->setProperty(kLinkProperty, QStringLiteral("mailto:help@%1").arg(domain));

    ui->customResWidget->setEnabled(false);
    ui->customResHeightEdit->setEnabled(false);
    ui->customResWidthEdit->setEnabled(false);

    ui->loggedInLabel->hide();
    loginButtonKey = QStringLiteral("Login");

    // A stored user stays remembered; the connections above relay it at once.
    if (networkManager->isLoggedIn()) {
        ui->rememberCheckButton->setChecked(true);
        displayedUserName = networkManager->storedUserName();
        onLoggedIn();
    }

    // The compute product keeps its follow-us panel open beside the account.
    if (QCoreApplication::applicationName().toLower().contains(QLatin1String("corventa"))) {
        ui->followUsButton->click();
        ui->followUsButton->hide();
        ui->followUsCloseButton->setEnabled(false);
    }

    localize();
}

OptionsPage::~OptionsPage() = default;

void OptionsPage::setPixelRatioPictures()
{
    ui->logoLabel->setStyleSheet(QStringLiteral(
        "QLabel#logoLabel{ border-image: url(:/retina_logo.png) 0 0 0 0 stretch stretch; }"));
    ui->orgLogoLabel->setStyleSheet(QStringLiteral(
        "QLabel#orgLogoLabel{ border-image: url(:/retina_org_logo.png) 0 0 0 0 stretch stretch; }"));
    const QString pattern = QStringLiteral(
        "QPushButton#<name>Button     {         border-image: url(:/retina_social_<name>.png) 0 0 0 0 "
        "stretch stretch;     }");
    const std::pair<QPushButton*, const char*> social[] = {
        {ui->twitterButton, "twitter"}, {ui->facebookButton, "facebook"}, {ui->linkedinButton, "linkedin"},
        {ui->youtubeButton, "youtube"}, {ui->vimeoButton, "vimeo"},       {ui->gplusButton, "gplus"}};
    for (const auto& [button, name] : social)
        button->setStyleSheet(QString(pattern).replace(QStringLiteral("<name>"), QLatin1String(name)));
}

void OptionsPage::localize()
{
    ui->titleLabel->setText(translate(QStringLiteral("TabSettings")));
    ui->userLabel->setText(translate(QStringLiteral("User")));
    const QString userName = translate(QStringLiteral("Username"));
    ui->userLineEdit->setPlaceholderText(userName);
    ui->registerUserLineEdit->setPlaceholderText(userName);
    const QString password = translate(QStringLiteral("Password"));
    ui->passLineEdit->setPlaceholderText(password);
    ui->registerPassLineEdit1->setPlaceholderText(translate(QStringLiteral("RegisterPassword")));
    ui->registerPassLineEdit2->setPlaceholderText(translate(QStringLiteral("RegisterPasswordAgain")));
    ui->registerEmailLineEdit->setPlaceholderText(translate(QStringLiteral("Email")));
    ui->loginButton->setText(translate(loginButtonKey));
    const QString registerText = translate(QStringLiteral("Register"));
    ui->registerButton->setText(registerText);
    ui->submitButton->setText(registerText);
    const QString close = translate(QStringLiteral("Close"));
    ui->registerCloseButton->setText(close);
    ui->followUsCloseButton->setText(close);
    ui->registerTitleLabel->setText(translate(QStringLiteral("RegistrationForm")));
    ui->registerLabel->setText(translate(QStringLiteral("FillTheForm")));
    ui->rememberMeLabel->setText(translate(QStringLiteral("RememberMe")));
    ui->informationTitleLabel->setText(translate(QStringLiteral("NotRegisteredSectionTitle")));
    ui->informationLabel->setText(translate(QStringLiteral("NotRegisteredSectionBody")));
    const QString followUs = translate(QStringLiteral("FollowUs"));
    ui->followUsButton->setText(followUs);
    ui->followUsTitleLabel->setText(followUs);
    ui->readLicenseButton->setText(translate(QStringLiteral("ReadLicense")));
    ui->readPrivacyButton->setText(translate(QStringLiteral("ReadPrivacy")));
    ui->clearResultHistoryButton->setText(translate(QStringLiteral("ClearResultHistory")));
    ui->whatIsThisProductLabel->setText(translate(QStringLiteral("FollowUsSectionBody")));
    ui->contactusButton->setText(translate(QStringLiteral("ContactUs")));
    ui->loggedInLabel->setText(translate(QStringLiteral("Welcome")) + QLatin1Char(' ') + displayedUserName);
    ui->customResLabel->setText(translate(QStringLiteral("SetOnscrResolution")));
    ui->customResHeightLabel->setText(translate(QStringLiteral("Height")));
    ui->customResWidthLabel->setText(translate(QStringLiteral("Width")));
    ui->customResRangeLabel->setText(translate(QStringLiteral("CustomResRange"),
                                               {QString::number(kMinCustomSide), QString::number(kMaxCustomSide)}));
    ui->customResCheckButton->setText(switchText(ui->customResCheckButton->isChecked()));
    ui->rememberCheckButton->setText(switchText(ui->rememberCheckButton->isChecked()));

    ui->productLinkButton->setText(QCoreApplication::applicationName());
    ui->orgLinkButton->setText(QUrl(ui->orgLinkButton->property(kLinkProperty).toString()).host());
}

void OptionsPage::setLoginAction(void (OptionsPage::*action)())
{
    disconnect(loginAction);
    loginAction = connect(ui->loginButton, &QPushButton::clicked, this, action);
}

void OptionsPage::onLoginClicked()
{
    if (refuseEmptyField({ui->userLineEdit, ui->passLineEdit}, this))
        return;
    displayedUserName = ui->userLineEdit->text();
    ownRequests.insert(networkManager->login(ui->userLineEdit->text(), ui->passLineEdit->text()));
}

void OptionsPage::onLogoutClicked()
{
    ownRequests.insert(networkManager->logout());
}

void OptionsPage::onSubmitButtonClicked()
{
    if (refuseEmptyField({ui->registerUserLineEdit, ui->registerPassLineEdit1, ui->registerPassLineEdit2,
                          ui->registerEmailLineEdit},
                         this))
        return;
    if (ui->registerPassLineEdit1->text() != ui->registerPassLineEdit2->text()) {
        showInfoBox(QStringLiteral("PasswordMismatchDialogTitle"), QStringLiteral("PasswordMismatchDialogBody"),
                    QStringLiteral("OK"), this);
        ui->registerPassLineEdit1->clear();
        ui->registerPassLineEdit2->clear();
        ui->registerPassLineEdit1->setFocus();
        return;
    }
    // The form of the address is the service's to judge; it answers with an error bit.
    ownRequests.insert(networkManager->registerUser(ui->registerEmailLineEdit->text(),
                                                    ui->registerUserLineEdit->text(),
                                                    ui->registerPassLineEdit1->text()));
}

void OptionsPage::onRegistrationSucceeded()
{
    showInfoBox(QStringLiteral("RegistrationFeedbackDialogTitle"), QStringLiteral("RegistrationFeedbackDialogBody"),
                QStringLiteral("OK"), this);
    onRegisterCloseClicked();
}

void OptionsPage::onRequestFailed(NetworkManager::RequestId id, int code, const std::string& errorString)
{
    if (ownRequests.count(id))
        onNetworkError(code, errorString);
}

void OptionsPage::onRequestFinished(NetworkManager::RequestId id)
{
    ownRequests.erase(id);
}

void OptionsPage::onNetworkError(int code, const std::string& /*errorString*/)
{
    // One box per refusal bit, in a fixed order; the focus ends on the field of the last one.
    if (code & UserNameTaken)
        onUserNameTaken();
    if (code & EmailTaken)
        onEmailTaken();
    if (code & InvalidEmail)
        onInvalidEmail();
    if (code & InvalidCredentials)
        onInvalidCredentials();
}

void OptionsPage::onUserNameTaken()
{
    askToRetry(QStringLiteral("UsernameTakenDialogTitle"), QStringLiteral("UsernameTakenDialogBody"),
               ui->registerUserLineEdit, this);
}

void OptionsPage::onEmailTaken()
{
    askToRetry(QStringLiteral("EmailTakenDialogTitle"), QStringLiteral("EmailTakenDialogBody"),
               ui->registerEmailLineEdit, this);
}

void OptionsPage::onInvalidEmail()
{
    askToRetry(QStringLiteral("InvalidEmailDialogTitle"), QStringLiteral("InvalidEmailDialogBody"),
               ui->registerEmailLineEdit, this);
}

void OptionsPage::onInvalidCredentials()
{
    askToRetry(QStringLiteral("LoginFailedDialogTitle"), QStringLiteral("LoginFailedDialogBody"), ui->userLineEdit,
               this);
}

void OptionsPage::onLoggedIn()
{
    showLoginState(true);
}

void OptionsPage::onLoggedOut()
{
    showLoginState(false);
}

// The fields keep their texts while hidden; the name shown and "Remember me" stay as they are.
void OptionsPage::showLoginState(bool loggedIn)
{
    ui->loggedInLabel->setVisible(loggedIn);
    ui->userLineEdit->setVisible(!loggedIn);
    ui->passLineEdit->setVisible(!loggedIn);
    ui->registerButton->setVisible(!loggedIn);
    loginButtonKey = loggedIn ? QStringLiteral("Logout") : QStringLiteral("Login");
    localize();
    setLoginAction(loggedIn ? &OptionsPage::onLogoutClicked : &OptionsPage::onLoginClicked);
}

// One side panel at a time beside the account panel.
void OptionsPage::onFollowUsClicked()
{
    ui->registerPanel->hide();
    ui->followUsPanel->show();
    ui->resolutionPanel->hide();
}

void OptionsPage::onFollowUsCloseClicked()
{
    ui->followUsPanel->hide();
    ui->resolutionPanel->show();
}

void OptionsPage::onRegisterClicked()
{
    ui->followUsPanel->hide();
    ui->resolutionPanel->hide();
    ui->registerPanel->show();
}

void OptionsPage::onRegisterCloseClicked()
{
    ui->registerPanel->hide();
    ui->resolutionPanel->show();
}

void OptionsPage::onReadEULAClicked()
{
    EULADialog* dialog = EULADialog::createLicenseDialog(this, 1, Qt::WindowFlags());
    dialog->exec();
    delete dialog;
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

void OptionsPage::onClearResultsClicked()
{
    if (!showMessageBox(QStringLiteral("ClearHistoryDialogTitle"), QStringLiteral("ClearHistoryDialogBody"),
                        QStringLiteral("OK"), QStringLiteral("Cancel"), this))
        return;
    // Only stored sessions are removed, never what a link leads to; the history is read again
    // either way, so what could not be removed (logged) stays listed as it is on the disk. The
    // removal runs off the window's thread; the button waits for it.
    ResourceHandler* handler = ResourceHandler::instance();
    if (handler->isClearingResults())
        return;
    ui->clearResultHistoryButton->setEnabled(false);
    handler->clearResultsInBackground();
}

void OptionsPage::onResultsCleared()
{
    ui->clearResultHistoryButton->setEnabled(true);
    emit resultsDeleted();
}

void OptionsPage::onExternalLinkClicked()
{
    if (QObject* button = sender())
        QDesktopServices::openUrl(QUrl(button->property(kLinkProperty).toString(), QUrl::TolerantMode));
}

void OptionsPage::onButtonChecked(bool checked)
{
    if (auto* button = qobject_cast<QPushButton*>(sender()))
        button->setText(switchText(checked));
}

void OptionsPage::onCustomResChecked(bool enable)
{
    ui->customResWidget->setEnabled(enable);
    ui->customResHeightEdit->setEnabled(enable);
    ui->customResWidthEdit->setEnabled(enable);
    showCustomResRange(false);
    if (enable)
        emitCustomRes();
    else
        emit sendCustomRes(0, 0);
}

void OptionsPage::onCustomResEdited()
{
    showCustomResRange(false);
    emitCustomRes();
}

void OptionsPage::showCustomResRange(bool refused)
{
    bool outside = refused;
    for (const QLineEdit* edit : {ui->customResWidthEdit, ui->customResHeightEdit})
        outside = outside || (!edit->text().isEmpty() && fieldValue(edit) == 0);
    ui->customResRangeLabel->setVisible(outside && ui->customResCheckButton->isChecked());
}

void OptionsPage::emitCustomRes()
{
    emit sendCustomRes(fieldValue(ui->customResWidthEdit), fieldValue(ui->customResHeightEdit));
}

} // namespace QtUI
