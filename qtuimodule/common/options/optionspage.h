#pragma once

#include "networkmanager.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <set>
#include <string>

class QIntValidator;

namespace Ui {
class OptionsPage;
}

namespace QtUI {

// The Settings tab: the account with the benchmark service (log in, log out, "Remember me",
// registration), the licence and privacy terms, clearing of the result history, the custom
// test resolution and the follow-us links. Account state reaches the page only through the
// network manager's answers.
class OptionsPage : public QWidget
{
    Q_OBJECT
public:
    explicit OptionsPage(QWidget* parent = nullptr);
    ~OptionsPage() override;

signals:
    // After a confirmed clearing of the result history, whether the removal succeeded or not.
    void resultsDeleted();
    // "Remember me": true keeps the user logged in after the program ends.
    void logoutOnClose(bool enable);
    // The custom test resolution; (0, 0) means none.
    void sendCustomRes(int width, int height);

public slots:
    void localize();

private slots:
    void onLoginClicked();
    void onLogoutClicked();
    void onRegisterClicked();
    void onRegisterCloseClicked();
    void onSubmitButtonClicked();
    void onFollowUsClicked();
    void onFollowUsCloseClicked();
    void onReadEULAClicked();
    void onReadPrivacyClicked();
    void onClearResultsClicked();
    void onExternalLinkClicked();
    void onButtonChecked(bool checked);
    void onCustomResChecked(bool enable);
    void onCustomResEdited();
    void onResultsCleared();
    void onNetworkError(int code, const std::string& errorString);
    void onRequestFailed(QtUI::NetworkManager::RequestId id, int code, const std::string& errorString);
    void onRequestFinished(QtUI::NetworkManager::RequestId id);
    void onUserNameTaken();
    void onEmailTaken();
    void onInvalidEmail();
    void onInvalidCredentials();
    void onRegistrationSucceeded();
    void onLoggedIn();
    void onLoggedOut();

private:
    void setPixelRatioPictures();
    void showLoginState(bool loggedIn);
    // Gives loginButton the one action of the current login state.
    void setLoginAction(void (OptionsPage::*action)());
    void emitCustomRes();
    // The note that names the sides the fields take, shown while a field holds or was given
    // one they do not take.
    void showCustomResRange(bool refused);

    std::unique_ptr<Ui::OptionsPage> ui;
    NetworkManager* networkManager;
    QString displayedUserName;
    QString loginButtonKey;
    double devicePixelRatio;
    QIntValidator* widthValidator;
    QIntValidator* heightValidator;
    QMetaObject::Connection loginAction;
    // The page's own log-in, log-out and registration requests that have not ended yet.
    std::set<NetworkManager::RequestId> ownRequests;
};

} // namespace QtUI
