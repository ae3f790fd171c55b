#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class OptionsPage;
}

namespace QtUI {

class NetworkManager;
class ResourceHandler;

// The Settings tab.
class OptionsPage : public QWidget
{
    Q_OBJECT
public:
    explicit OptionsPage(QWidget* parent = nullptr);
    ~OptionsPage() override;

signals:
    // "Remember me": true keeps the user logged in after the program ends.
    void logoutOnClose(bool enable);
    // The custom test resolution; (0, 0) means none.
    void sendCustomRes(int width, int height);

public slots:
    void localize();

private slots:
    void onReadPrivacyClicked();
    void onButtonChecked(bool checked);

private:
    std::unique_ptr<Ui::OptionsPage> ui;
    NetworkManager* networkManager;
};

} // namespace QtUI
