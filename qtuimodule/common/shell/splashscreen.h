#ifndef SPLASHSCREEN_H
#define SPLASHSCREEN_H

#include <QString>
#include <QStringList>
#include <QWidget>

#include "ownkeypress.h"

#include <functional>
#include <string>
#include <vector>

namespace Ui {
class SplashScreen;
}

namespace QtUI {
class MainWindow;
class ResourceHandler;
class NetworkManager;
class SyncManager;
class DatabaseManager;
class DesktopClient;
class InfoPage;
}
class SplashScreenTest;
class DataTextsTest;

// The window shown while the client prepares itself, and the driver of the start-up chain:
// dictionaries, Internet check, privacy terms, machine description, handshake, upload,
// synchronisation, comparison database, test list. Each step is started by the signal that
// ends the one before; the chain ends by showing the main window, or with a box and the
// splash screen closed, which ends the program.
class SplashScreen : public QWidget
{
    Q_OBJECT

public:
    explicit SplashScreen(QtUI::MainWindow* mainWindow);
    ~SplashScreen() override;

    // The download size of the consent question: whole MB, or whole kB below 1 MB.
    static QString sizeText(qint64 bytes);
    // The progress line of a download whose check reported downloadSize bytes.
    static QString progressText(double totalProgress, qint64 totalBytesNeeded,
                                qint64 totalBytesWritten, qint64 downloadSize);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void start();
    void finish();
    void startSynchronize();
    void onDataCollected();
    void onWmiError();
    void onConnected();
    void onNetworkError(int code, const std::string& errorString);
    void onSystemInfoUpdated(const std::string& sysInf);
    void onBadVersion();
    void onNetworkError();
    void onInternalError();
    void onSyncUrlsReceived(const std::vector<std::string>& syncUrls);
    void onSyncProgressReceived(double totalProgress, qint64 totalBytesNeeded,
                                qint64 totalBytesWritten);
    void onDataProgressReceived(const QString& element);
    void onSyncFinished();
    void onSyncError(const QString& message);
    void onCompareDataProgress(qint64 done, qint64 total);
    void onCompareDataLoaded();
    void onCompareDataLoadFailed();
    void onSyncCheckFinished(qint64 bytesNeeded);
    void onSyncInitialized();
    void onSyncInitFailed();

private:
    QtUI::OwnKeyPress ownPress;
    // The start routine holds the chain while it runs, since its event processing may fire the
    // start timer early; release() lets a start that came in the meantime follow at once.
    // abandon() ends the start without the chain (no OpenCL device): nothing of the chain may
    // run from the nested loop of the box that tells the user.
    friend class QtUI::DesktopClient;
    friend class ::SplashScreenTest;
    friend class ::DataTextsTest;
    void hold();
    void release();
    void abandon();

    void setMessage(const QString& message, const QString& detail = QString());
    void setProgress(double value);
    bool waitForInternet();
    void loadDeviceInfo();
    void connectToServer();
    void initSync();
    // Runs the body of a slot that a worker's signal calls (the service, the synchroniser, the
    // import, the system information): what it throws is logged as that step's failure and
    // ends the start as an internal error does, with its box, rather than the program.
    void chainStep(const char* step, const std::function<void()>& body);
    void loadCompareData();
    // Imports the comparison XML; false (logged) when there is none that can be read.
    bool loadCompareXml();
    // The last step of a start, with or without comparison data: the test list, then finish().
    void loadTestListAndFinish();
    void connectChain();
    void disconnectChain();
    // Finished, failed or closed by the user: no step may act any more.
    bool isOver() const;
    void fail(const QString& titleKey, const QString& text, const QString& buttonKey,
              bool failBeforeBox);

    Ui::SplashScreen* ui;
    double devicePixelRatio;
    QtUI::MainWindow* mainWindow;
    std::vector<std::string> syncUrls;
    int syncUrlIndex = 0;
    // Why each sync address failed to initialise, as the user is told.
    QStringList syncInitErrors;
    bool finished = false;
    bool failed = false;
    // A failure's box is open; the chain must not finish behind it.
    bool failing = false;
    bool syncPending = false;
    // Set once the user confirmed the close (or the start was abandoned).
    bool closed = false;
    bool held = false;
    bool startPending = false;
    // The comparison database was tried and the XML not yet: a database that fails to load
    // gives way to the XML.
    bool sqliteTried = false;
    // Why no comparison XML could be imported, when none was handed to the import.
    QString xmlMissing;
    QString sizeTextValue;
    QString savedMessage;
    QString progressTextValue;
    qint64 downloadSize = 0;

    QtUI::ResourceHandler* resourceHandler;
    QtUI::NetworkManager* networkManager;
    QtUI::SyncManager* syncManager;
    QtUI::DatabaseManager* databaseManager;
    QtUI::InfoPage* infoPage;
};

#endif
