#pragma once

#include "benchmarkpage.h"
#include "ownkeypress.h"
#include "rz/cl/ConfigInfo.h"

#include <QList>
#include <QMainWindow>
#include <QElapsedTimer>
#include <QMap>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class QDesktopWidget;
class QPushButton;

namespace Ui {
class MainWindow;
}

namespace QtUI {

class ComparePage;
class DatabaseManager;
class HomePage;
class InfoPage;
class NetworkManager;
class OptionsPage;
class ResourceHandler;
class ResultsPage;

// The client's main window: the tab bar with its five pages, the benchmark page that runs
// outside the tabs, and the connections between the pages and the managers.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // How the window and the benchmark page fit a screen; unset minimums stay as they are.
    struct ScreenFit
    {
        std::optional<int> windowMinimumWidth;
        std::optional<int> windowMinimumHeight;
        QSize windowSize;
        std::optional<int> pageMinimumWidth;
        std::optional<int> pageMinimumHeight;
        QSize pageSize;
        QPoint windowPosition;
    };
    // The fitting of a window and a benchmark page of the given sizes to a screen of the given
    // full size, with the window centred on it. The window itself fits `room`, the part of the
    // screen a window's inside may take (the work area less the window manager's frame); the
    // page, which runs full screen, fits the whole screen. An empty room is the whole screen.
    static ScreenFit fitToScreen(const QSize& screen, const QSize& window, const QSize& page,
                                 const QRect& room = QRect());
    // The room of a screen for a window with these frame margins.
    static QRect windowRoom(const QRect& workArea, const QMargins& frame);

    // One signal-slot connection of the window's wiring and whether Qt accepted it.
    struct Wire
    {
        QString senderClass;
        QString receiverClass;
        QString signal;
        QString slot;
        bool connected = false;
    };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void setConfigs(const std::vector<ConfigInfo>& configs);

    HomePage* homePage() const { return home; }
    ResultsPage* resultsPage() const { return results; }
    ComparePage* comparePage() const { return compare; }
    InfoPage* infoPage() const { return info; }
    OptionsPage* optionsPage() const { return settings; }
    BenchmarkPage* benchmarkPage() const { return benchmark.data(); }

    QList<QPushButton*> tabButtons() const { return buttons; }
    QPushButton* currentTabButton() const { return currentButton; }
    QWidget* pageOf(QPushButton* button) const { return pages.value(button); }
    const QTimer& connectionTimer() const { return timer; }
    bool isFullScreenBeforeRun() const { return fullScreenBeforeRun; }
    // Every connection made by the constructor, in the order made.
    const QList<Wire>& wiring() const { return wires; }

    // The retina style sheet of one tab button ("home", "results", ...).
    static QString retinaButtonStyle(const QString& button);

signals:
    void resized(QSize size);
    void connectionLost();

public slots:
    void menuButtonClicked();
    void setMenuButtonsEnabled(bool enabled);
    void onScreenResized(int screen);
    void onScreenCountChanged(int count);
    void checkConnection();
    void onBenchmarkStarted();
    void onBenchmarkClosed();
    void onBenchmarkFocusLost();
    void onBenchmarkNetworkError();
    void onSessionNotStored(const QString& reason);
    void onStorageProblem(const QString& textKey, const QStringList& args);
    void onRunLost(const QString& testId, const QString& stage, const QString& session, const QString& reason);
    void localize();
    void immediateClose();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Fits the window again once the window manager's frame is known or has changed.
    void refitToFrame();
    void refitAfterFullScreen();
    void keepFitAfterRun();
    void wire(const QObject* sender, const char* signal, const QObject* receiver, const char* slot);
    void applyScreenFit(const ScreenFit& fit);
    void showSessionNotStored();
    void showStorageProblems();
    void showLostRuns();

    std::unique_ptr<Ui::MainWindow> ui;
    OwnKeyPress ownPress;
    double devicePixelRatio = 1.0;
    QList<QPushButton*> buttons;
    QMap<QPushButton*, QWidget*> pages;
    QPushButton* currentButton = nullptr;
    QDesktopWidget* desktop = nullptr;
    QTimer timer;
    HomePage* home = nullptr;
    ResultsPage* results = nullptr;
    ComparePage* compare = nullptr;
    InfoPage* info = nullptr;
    OptionsPage* settings = nullptr;
    QPointer<BenchmarkPage> benchmark;
    NetworkManager* networkManager = nullptr;
    ResourceHandler* resourceHandler = nullptr;
    DatabaseManager* databaseManager = nullptr;
    bool closeWithoutAsking = false;
    bool fullScreenBeforeRun = false;
    // The screen changed while a run kept the window in full screen.
    bool screenChangedInRun = false;
    // The window is fitted to the changed screen once the window manager has framed it again.
    bool refitAfterRun = false;
    QSize sizeBeforeRun;
    // Since that fit: the window manager may still put the window back where it was before the
    // run, over the fit, for a moment after it framed the window.
    QElapsedTimer sinceRefitAfterRun;
    bool noConnectionBoxOpen = false;
    // The reason a run's session could not be written, told once the run has closed.
    QString sessionNotStoredReason;
    // Texts of what the client's own files cannot do, told once the window shows.
    QStringList storageProblems;
    // The runs that ended with their program, told once the window is there: test id, stage,
    // stored session and the reason it was not stored.
    QList<QStringList> lostRuns;
    QList<Wire> wires;
    // The frame the last fitting allowed for, and the screen it fitted.
    QMargins fittedFrame;
    int fittedScreen = -1;
    // Whether the window has been fitted to the frame the window manager gave it.
    bool frameFitted = false;
};

} // namespace QtUI
