#pragma once

#include <QMap>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace Ui {
class LoadingScreen;
}

// The screen that covers the display while a test loads: the test's picture, its name, an
// optional description line and a thin progress bar, busy or showing the loading fraction.
class LoadingScreen : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingScreen(QWidget* parent = nullptr);
    ~LoadingScreen() override;

    // Shows the loading picture of the test; an id without one shows none.
    void setTestId(const QString& id);
    // The file name of the picture shown, among the built-in resources; empty for none.
    QString pictureFile() const { return pictureName; }
    // Where the picture lies on the screen: over all of it, at the picture's own proportions.
    QRect pictureRect() const;
    // Dictionary keys: the test's title, and the description line with its arguments.
    void setTestName(const QString& key);
    void setDescription(const QString& key, const QStringList& arguments);
    // -1 runs the bar busy; 0 to 1 shows the fraction.
    void setProgress(float progress);
    // What the test does outside its measured run, a dictionary key shown below the
    // description line; empty shows none. After the measured run (`loading` false) the screen
    // no longer says that the test is loading.
    void setStatus(const QString& key, bool loading = true);
    QString statusKey() const { return status; }

    // Test id to the file name of its loading picture among the built-in resources, shared by
    // every screen of the process; filled by the first screen made.
    static QMap<QString, QString> pictureMap;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Ui::LoadingScreen* ui;
    QString pictureName;
    QPixmap picture;
    QString testId;
    QString testNameKey;
    QString descriptionKey;
    QStringList descriptionArgs;
    QString status;

    void showDescription();
};
