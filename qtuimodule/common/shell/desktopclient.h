#ifndef QTUI_DESKTOPCLIENT_H
#define QTUI_DESKTOPCLIENT_H

#include <QApplication>
#include <QString>

class SplashScreen;

namespace QtUI {

class MainWindow;
class NetworkManager;
class ResourceHandler;

// Turns on the printing of Qt's own messages; it stays on for the life of the process.
void setQtMessagesEnabled(bool enabled);
bool qtMessagesEnabled();
// True when an argument after the program name is exactly "-qtmessages".
bool hasQtMessagesSwitch(int argc, char** argv);
// Prints Qt's messages to standard error as "[QDebug]: text" etc., only while switched on;
// a fatal message aborts the process.
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// The application object of one pass of the program: it owns the main window and the splash
// screen of that pass and builds them in start().
class DesktopClient : public QApplication
{
    Q_OBJECT

public:
    DesktopClient(int& argc, char** argv);
    ~DesktopClient() override;

    // Builds the managers and windows and lists the OpenCL devices. False when the program
    // must end (no device configuration); the box has then been shown.
    bool start();

    MainWindow* mainWindow() const { return m_mainWindow; }
    SplashScreen* splashScreen() const { return m_splashScreen; }

    // The benchmark service's client endpoint handed to the network manager.
    static QString serviceUrl();

private:
    void init();

    MainWindow* m_mainWindow = nullptr;
    SplashScreen* m_splashScreen = nullptr;
    NetworkManager* m_networkManager = nullptr;
    ResourceHandler* m_resourceHandler = nullptr;
};

// The family of the font the pages are laid out for; the set-up installs it (fonts-dejavu-core).
constexpr char kPageFontFamily[] = "DejaVu Sans";
constexpr char kNoFontMessage[] =
    "[DesktopClient]: No font is installed: no page can show its texts. Install a font package "
    "(on Debian: fonts-dejavu-core).";

// Gives the application the pages' font, in pixels; false, once said on standard error and in
// the log, when no font is installed.
bool applyPageFont();

// Shows the box that tells the user no OpenCL runtime or device was found.
void showCannotLoadOpenCLBox();

// False, once said on standard error and in a box, when the name of the program's folder, or of
// the output folder where the layout keeps it in the user's data folder, cannot be used
// (ResourceHandler::programFolderProblem, outputFolderProblem); the program then stops before
// it makes any folder. Asked before the resource handler exists, so the box has the built-in English.
bool checkProgramFolder();

// Waits, before any window shows, while another client of the user runs tests: a window of
// this start would take the focus from the run, which stops a measured test. Said once on
// standard error.
void waitForOtherClientsRun();

} // namespace QtUI

#endif
