// Resource handler: directory layout, dictionary seeding and loading, settings and the consent
// mark, the certificate copy, comparison data and the file helpers.

#include "dictionary.h"
#include "logger.h"
#include "resourcehandler.h"
#include "streamcapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTextCodec>
#include <QStandardPaths>
#include <QSignalSpy>
#include <cerrno>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>

using QtUI::Dictionary;
using QtUI::ResourceHandler;

namespace {

// Makes the missing parent folders first, so tests can name deep paths directly. A file already
// there is overwritten, and a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Gives an empty array both for an empty file and for one that cannot be opened, so it is of use
// only where non-empty bytes are expected.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A dictionary with the single key "OK". The text goes in unescaped, so it must not hold markup
// characters.
QByteArray dictionaryXml(const QString& okText)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><resources><string name=\"OK\">%1</string>"
                          "</resources>")
        .arg(okText)
        .toUtf8();
}

// Every entry below folder, by the bytes the system has, folders before what they hold.
QList<QByteArray> entriesBelow(const QByteArray& folder)
{
    // Uses the system's calls rather than QDir, because a name that is not valid UTF-8 would be
    // changed on its way through Qt's text. A folder that cannot be opened gives an empty list.
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        names << folder + '/' + name;
        // A link to a folder has a type of its own and is listed without being entered, so a link
        // cannot lead the walk out of the folder or round in a circle.
        if (entry->d_type == DT_DIR)
            names << entriesBelow(folder + '/' + name);
    }
    ::closedir(dir);
    return names;
}

// An installation X with the executable in X/bin, so every path lies below X.
struct Installation
{
    // Removes the whole tree when the test ends. The tests declare the installation before the
    // handler, so the folder outlives the handler that works in it. The bin folder itself need not
    // exist, as the handler is given just its path.
    QTemporaryDir root;
    QString x() const { return root.path(); }
    QString bin() const { return root.filePath("bin"); }
    QString localization() const { return root.filePath("output/synchronized/localization"); }
};

}  // namespace

// Most tests build an Installation in a temporary folder, put files in place, and only then
// construct a ResourceHandler with a Dictionary of its own, because the constructor already makes
// folders and seeds and loads the dictionaries. The tests of the consent mark and of the last
// synchronisation use the shared instance() and the default QSettings, which outlast a single
// test, so they remove their keys first.
class TestResourceHandler : public QObject
{
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void directoriesOfBinInstallation();
    void folderNamesThatAreNoText_data();
    void folderNamesThatAreNoText();
    void anOutputFolderThatIsNoTextIsNotMade_data();
    void anOutputFolderThatIsNoTextIsNotMade();
    void dictionarySeeding_data();
    void dictionarySeeding();
    void consentMarkFollowsVersion();
    void lastSynced();
    void storageProblemsAreToldOnce_data();
    void storageProblemsAreToldOnce();
    void filesThatAreNoFiles_data();
    void filesThatAreNoFiles();
    void certificateCopy_data();
    void certificateCopy();
    void certificateReplacedWhileAnotherClientReadsIt();
    void compareData();
    void fileHelpers();
    void messagesOnStandardError_data();
    void messagesOnStandardError();
    void aDictionaryFileThatIsNoDictionaryLeavesTheBuiltIn_data();
    void aDictionaryFileThatIsNoDictionaryLeavesTheBuiltIn();
    void aByteThatDoesNotDecodeCostsOneLetter_data();
    void aByteThatDoesNotDecodeCostsOneLetter();
    void initializeLogsAndLoadsHistory();
    void loadPlugins();
};

// Three rules decide the rows. A folder ending in "MacOS" takes its files from ../Resources,
// others from themselves. A folder ending in "bin" has config, plugins and output beside it. In
// the other rows the output goes to the user's data folder.
void TestResourceHandler::layout_data()
{
    QTest::addColumn<QString>("exeDir");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("plugins");
    QTest::addColumn<QString>("output");
    const QString w = "/home/ann/.local/share/NorvaneLtd/Corventa/";

    QTest::newRow("X/bin") << "/X/bin" << "/X/bin" << "/X/bin/../config" << "/X/bin/../plugins" << "/X/bin/../output";
    QTest::newRow("X/cabin counts as bin") << "/X/cabin" << "/X/cabin" << "/X/cabin/../config" << "/X/cabin/../plugins"
                                           << "/X/cabin/../output";
    // "BIN" does not match "bin", so config and plugins lie inside the folder and the output goes
    // to the user's data folder.
    QTest::newRow("X/BIN is case-sensitive") << "/X/BIN" << "/X/BIN" << "/X/BIN/config" << "/X/BIN/plugins" << w;
    QTest::newRow("X/Contents/MacOS") << "/X/Contents/MacOS" << "/X/Contents/MacOS/../Resources"
                                      << "/X/Contents/MacOS/../Resources/config"
                                      << "/X/Contents/MacOS/../Resources/plugins" << w;
    QTest::newRow("MacOS tested first") << "/X/bin/MacOS" << "/X/bin/MacOS/../Resources"
                                        << "/X/bin/MacOS/../Resources/config"
                                        << "/X/bin/MacOS/../Resources/plugins" << w;
    QTest::newRow("X/other") << "/X/other" << "/X/other" << "/X/other/config" << "/X/other/plugins" << w;
    // "bin" must be at the end of the path; as a folder further up it has no effect.
    QTest::newRow("X/bin/tools") << "/X/bin/tools" << "/X/bin/tools" << "/X/bin/tools/config" << "/X/bin/tools/plugins"
                                 << w;
}

void TestResourceHandler::layout()
{
    QFETCH(QString, exeDir);
    QFETCH(QString, root);
    QFETCH(QString, config);
    QFETCH(QString, plugins);
    QFETCH(QString, output);
    // The data folder is passed in, so the result depends neither on the machine nor on whether
    // any of these folders exist.
    const ResourceHandler::Layout l =
        ResourceHandler::resolveLayout(exeDir, "/home/ann/.local/share/NorvaneLtd/Corventa/");
    QCOMPARE(l.installRoot, root);
    QCOMPARE(l.installConfig, config);
    QCOMPARE(l.plugins, plugins);
    QCOMPARE(l.output, output);
    // The data folder lies next to config under the same rule, so it is derived here instead of
    // having a column: "/X/bin/../config" becomes "/X/bin/../data".
    QCOMPARE(l.installData, QString(config).replace("/config", "/data"));
}

void TestResourceHandler::directoriesOfBinInstallation()
{
    Installation inst;
    Dictionary dictionary;
    // The trailing slash is there to show that it does not matter: the expected paths below hold
    // neither a double slash nor "..".
    ResourceHandler handler(inst.bin() + "/", &dictionary);
    const QString x = inst.x();
    QCOMPARE(handler.outputPath(), x + "/output");
    QCOMPARE(handler.pluginsPath(), x + "/plugins");
    QCOMPARE(handler.synchronizedPath(), x + "/output/synchronized");
    QCOMPARE(handler.configPath(), x + "/output/synchronized/config");
    QCOMPARE(handler.dataPath(), x + "/output/synchronized/data");
    QCOMPARE(handler.logPath(), x + "/output/logs");
    QCOMPARE(handler.resultsPath(), x + "/output/results");
    // The localization folder is made by the constructor, while the folders for config and logs do
    // not exist yet at this point.
    QVERIFY(QDir(x + "/output/synchronized/localization").exists());
    QVERIFY(!QDir(handler.configPath()).exists());
    QVERIFY(!QDir(handler.logPath()).exists());

    // The program's own handler lies below the test executable: the writable location.
    ResourceHandler* program = ResourceHandler::instance();
    // AppDataLocation is built from the organisation and application names, so this holds only
    // because main() sets both before the first use of instance().
    QCOMPARE(program->outputPath(),
             QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    QVERIFY(program->outputPath().endsWith("NorvaneLtd/Corventa"));
}

void TestResourceHandler::dictionarySeeding_data()
{
    QTest::addColumn<QStringList>("installFiles");   // in X/config
    QTest::addColumn<QStringList>("presentFiles");   // already in the localization folder
    QTest::addColumn<QStringList>("expectedFiles");  // in the localization folder afterwards
    QTest::addColumn<QStringList>("expectedCodes");
    QTest::addColumn<QString>("okText");             // the English text in force

    // Only files named like strings_en.xml are taken over from the installation; other.xml stays
    // behind.
    QTest::newRow("fresh install seeds every language")
        << QStringList{"strings_en.xml", "strings_de.xml", "other.xml"} << QStringList()
        << QStringList{"strings_de.xml", "strings_en.xml"} << QStringList{"de", "en"} << "OK-strings_en.xml";
    // A single language file already present stops the copying altogether, even of languages that
    // are missing. "en" is still in the list, with the text "OK" from the built-in English.
    QTest::newRow("one present file: no seeding")
        << QStringList{"strings_en.xml", "strings_de.xml"} << QStringList{"strings_hu.xml"}
        << QStringList{"strings_hu.xml"} << QStringList{"en", "hu"} << "OK";
    // With no underscore in the name, the whole base name "strings" becomes the language code.
    QTest::newRow("strings.xml loads as code strings")
        << QStringList() << QStringList{"strings.xml"} << QStringList{"strings.xml"} << QStringList{"en", "strings"}
        << "OK";
    QTest::newRow("synchronised English wins over built-in")
        << QStringList() << QStringList{"strings_en.xml"} << QStringList{"strings_en.xml"} << QStringList{"en"}
        << "OK-strings_en.xml";
    QTest::newRow("nothing anywhere: built-in English")
        << QStringList() << QStringList() << QStringList() << QStringList{"en"} << "OK";
}

void TestResourceHandler::dictionarySeeding()
{
    QFETCH(QStringList, installFiles);
    QFETCH(QStringList, presentFiles);
    QFETCH(QStringList, expectedFiles);
    QFETCH(QStringList, expectedCodes);
    QFETCH(QString, okText);

    Installation inst;
    // Each file's text for "OK" holds the file's own name, so the translation later tells which
    // file won: "OK-strings_en.xml" for that file, plain "OK" for the built-in English.
    for (const QString& name : installFiles)
        QVERIFY(writeFile(inst.root.filePath("config/" + name), dictionaryXml("OK-" + name)));
    for (const QString& name : presentFiles)
        QVERIFY(writeFile(inst.localization() + "/" + name, dictionaryXml("OK-" + name)));

    Dictionary dictionary;
    // Seeding and loading happen in here, so the files above must be in place by now.
    ResourceHandler handler(inst.bin(), &dictionary);
    QStringList files = QDir(inst.localization()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, expectedFiles);
    QCOMPARE(dictionary.languageCodes(), expectedCodes);
    dictionary.setLanguage("en_US");
    QCOMPARE(dictionary.translate("OK", {}), okText);
    // The built-in English fills the test list file name when nothing else gives it.
    // Only the built-in English names the test list file; without the key the name is the key.
    // A code that holds the locale's language anywhere is chosen for it: "strings" is a Turkish
    // user's language (tr), whose texts here lack the name.
    const QString language = QLocale::system().name().section(QLatin1Char('_'), 0, 0);
    // For a locale tr_TR the language is "tr", which occurs in "strings", so that code would be
    // chosen; for en_US it is "en", which does not occur there. Without this the expected value
    // would depend on the machine's locale.
    const bool stringsChosen = expectedCodes.contains("strings") && QString("strings").contains(language);
    QCOMPARE(handler.testListFileName(),
             QString(okText == "OK" && !stringsChosen ? "tests-en.json" : "testListFile"));
}

void TestResourceHandler::folderNamesThatAreNoText_data()
{
    QTest::addColumn<QByteArray>("encoding"); // Qt's encoding of file names
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QString>("shown"); // null: the name can be used
    const QByteArray utf8("UTF-8");
    QTest::newRow("ASCII") << utf8 << QByteArray("/opt/corventa/bin") << QString();
    QTest::newRow("UTF-8 letters") << utf8 << QByteArray("/opt/caf\xc3\xa9/bin") << QString();
    // In UTF-8 the byte E9 starts a sequence of three, but the slash after it is no continuation
    // byte, so E9 alone is written out and the rest of the path stays readable.
    QTest::newRow("a Latin-1 letter") << utf8 << QByteArray("/opt/caf\xe9/bin") << QString("/opt/caf\\xe9/bin");
    QTest::newRow("a Latin-1 letter beside UTF-8 letters")
        << utf8 << QByteArray("/home/j\xc3\xb6rg/caf\xe9") << QString::fromUtf8("/home/j\xc3\xb6rg/caf\\xe9");
    QTest::newRow("a lone continuation byte") << utf8 << QByteArray("/opt/\x80x") << QString("/opt/\\x80x");
    // C0 AF would be a two-byte form of the slash. UTF-8 allows only the shortest form, so both
    // bytes are invalid and both are written out.
    QTest::newRow("an overlong slash") << utf8 << QByteArray("/opt/\xc0\xaf") << QString("/opt/\\xc0\\xaf");
    QTest::newRow("a character cut at the end") << utf8 << QByteArray("/opt/caf\xc3") << QString("/opt/caf\\xc3");
    // These three bytes would encode U+D800, half of a surrogate pair, which is not a character
    // UTF-8 may hold.
    QTest::newRow("an encoded surrogate") << utf8 << QByteArray("/opt/\xed\xa0\x80") << QString("/opt/\\xed\\xa0\\x80");
    // A Qt whose names follow a single-byte locale (one built without ICU) reads every byte as
    // a letter and writes it back the same: only ASCII is the same text in UTF-8 as well.
    const QByteArray latin("ISO-8859-9");
    QTest::newRow("ASCII, names in ISO-8859-9") << latin << QByteArray("/opt/corventa/bin") << QString();
    QTest::newRow("a Latin-1 letter, names in ISO-8859-9")
        << latin << QByteArray("/opt/caf\xe9/bin") << QString("/opt/caf\\xe9/bin");
}

// A folder whose name the program cannot carry as text is named with its bytes that are not
// UTF-8 written out, so the user sees which folder and which letters.
void TestResourceHandler::folderNamesThatAreNoText()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, folder);
    QFETCH(QString, shown);
    QTextCodec* before = QTextCodec::codecForLocale();
    QTextCodec* names = QTextCodec::codecForName(encoding);
    // Checked before the codec is switched: codecForName() returns null for an encoding this Qt
    // does not know, and then nothing has to be put back.
    QVERIFY(names);
    // Changes the codec for the whole process. It is set back right after the one call and before
    // the comparisons, since a failing comparison returns from the test and would leave later
    // tests with the wrong codec.
    QTextCodec::setCodecForLocale(names);
    const QString problem = ResourceHandler::folderNameProblem(folder);
    QTextCodec::setCodecForLocale(before);
    QCOMPARE(problem, shown);
    // QString's comparison treats null and empty as equal, so the check above would accept an
    // empty text where null, meaning the name can be used, is expected.
    QCOMPARE(problem.isNull(), shown.isNull());
}

void TestResourceHandler::anOutputFolderThatIsNoTextIsNotMade_data()
{
    QTest::addColumn<QString>("exeFolder");   // below the installation
    QTest::addColumn<QByteArray>("dataHome"); // below the test's folder; "" for $HOME/.local/share
    QTest::addColumn<QByteArray>("home");     // below the test's folder
    QTest::addColumn<QString>("told");        // the output folder told, below the test's folder; "" for none
    QTest::newRow("data folder in Latin-1") << "other" << QByteArray("dat\xe9") << QByteArray("home") << "/dat\\xe9/NorvaneLtd/Corventa";
    QTest::newRow("home in Latin-1, no data folder") << "other" << QByteArray() << QByteArray("hom\xe9")
                                                     << "/hom\\xe9/.local/share/NorvaneLtd/Corventa";
    // When XDG_DATA_HOME is set, the home folder plays no part in where the data goes, so its
    // unusable name causes no complaint.
    QTest::newRow("data folder in UTF-8 beside a Latin-1 home") << "other" << QByteArray("dat\xc3\xa9") << QByteArray("hom\xe9") << "";
    // The output below the program's folder has that folder's check.
    QTest::newRow("bin layout, home in Latin-1") << "bin" << QByteArray() << QByteArray("hom\xe9") << "";
}

// A handler whose output folder's name is no text makes no folder: Qt's text of that name is
// another folder, beside the real one and named with U+FFFD, that no later start finds.
void TestResourceHandler::anOutputFolderThatIsNoTextIsNotMade()
{
    QFETCH(QString, exeFolder);
    QFETCH(QByteArray, dataHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, told);
    Installation inst;
    QTemporaryDir user;
    const QByteArray base = QFile::encodeName(user.path());
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
    // qgetenv() gives an empty value both for an unset and for an empty variable, so this flag is
    // needed to put back the right one of the two.
    const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    // Runs on each way out, including a failing check, so later tests get the real home back.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (hadDataHome)
            qputenv("XDG_DATA_HOME", oldDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
        // Qt cannot name the folders of bytes that are no text: the system removes them.
        QCOMPARE(std::system(("rm -rf -- '" + base + "'/*").constData()), 0);
    });
    // Made by the system's call with the raw bytes, as a path given to Qt as text could not name
    // this folder.
    QCOMPARE(::mkdir((base + '/' + home).constData(), 0755), 0);
    qputenv("HOME", base + '/' + home);
    if (dataHome.isEmpty()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        QCOMPARE(::mkdir((base + '/' + dataHome).constData(), 0755), 0);
        qputenv("XDG_DATA_HOME", base + '/' + dataHome);
    }
    const QString exeDir = inst.root.filePath(exeFolder);
    // The problem is the full path with the odd bytes written out: the row "dat\xe9" expects the
    // test's folder followed by /dat\\xe9 and the rest of the output path.
    QCOMPARE(ResourceHandler::outputFolderProblem(exeDir), told.isEmpty() ? QString() : user.path() + told);
    QCOMPARE(ResourceHandler::outputFolderProblem(exeDir).isNull(), told.isEmpty());

    Dictionary dictionary;
    ResourceHandler handler(exeDir, &dictionary);
    const QList<QByteArray> made = entriesBelow(base);
    // EF BF BD is U+FFFD in UTF-8. A name that holds it would be a folder made from text that had
    // already lost the original byte.
    for (const QByteArray& name : made)
        QVERIFY2(!name.contains("\xef\xbf\xbd"), name.constData());
    if (!told.isEmpty()) {
        // Just the folders this test made itself: the home, and the data folder if the row has
        // one. One entry more would mean that the handler had made something.
        QCOMPARE(made.size(), dataHome.isEmpty() ? 1 : 2);
        QVERIFY(!QFileInfo::exists(handler.synchronizedPath()));
        QVERIFY(!QFileInfo::exists(handler.localizationPath()));
        // The built-in English is there all the same.
        QVERIFY(dictionary.hasLanguage("en"));
    } else if (exeFolder == "bin") {
        // In the bin layout the output lies below the installation, so the odd name of the home
        // does not keep its folders from being made.
        QVERIFY(QFileInfo::exists(inst.localization()));
    } else {
        QVERIFY(QFileInfo::exists(handler.localizationPath()));
        QVERIFY2(handler.outputPath().startsWith(user.path() + '/' + QString::fromUtf8(dataHome)), qPrintable(handler.outputPath()));
    }
}

void TestResourceHandler::consentMarkFollowsVersion()
{
    // Settings outlast a run, so a mark left by an earlier one would make the first check below
    // fail.
    QSettings().remove("privacy");
    ResourceHandler* handler = ResourceHandler::instance();
    QCoreApplication::setApplicationVersion("1.5.2");
    QVERIFY(!handler->isPrivacyAccepted());
    handler->setAccepted("privacy");
    QVERIFY(handler->isPrivacyAccepted());
    const QByteArray stored = QSettings().value("privacy").toByteArray();
    // The mark is 32 characters in lower case, not a plain yes or the version as text.
    QCOMPARE(stored.size(), 32);
    QCOMPARE(stored, stored.toLower());
    // Marks stored by earlier builds of this version must stay valid: the separator and the
    // word never change.
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Corventa"));
    // Pinned for version 1.5.2, set at the top of the test. If the way the mark is made changed,
    // users who have already accepted this version would be asked again.
    QCOMPARE(stored, QByteArray("724fa5f1e9d6432297af0277d893eba9"));

    // The stored mark is not touched here. It is compared with the one for the running version, so
    // it fails for 1.5.3 and holds again once the version is back at 1.5.2.
    QCoreApplication::setApplicationVersion("1.5.3");
    QVERIFY(!handler->isPrivacyAccepted());
    QCoreApplication::setApplicationVersion("1.5.2");
    QVERIFY(handler->isPrivacyAccepted());

    // The mark of one key does not accept another.
    QVERIFY(!handler->isAccepted("licence"));
    // The privacy mark, copied under another key, is still refused, so the key's name takes part
    // in the mark.
    QSettings().setValue("licence", stored);
    QVERIFY(!handler->isAccepted("licence"));
}

void TestResourceHandler::lastSynced()
{
    QSettings().remove("lastSynced");
    ResourceHandler* handler = ResourceHandler::instance();
    // Nothing stored reads as empty text, not as an error.
    QCOMPARE(handler->lastSynced(), QString());
    QVERIFY(handler->setLastSynced("42"));
    QCOMPARE(handler->lastSynced(), QStringLiteral("42"));
    // Read through a new QSettings object by its key, so this also fixes the name under which the
    // value is kept.
    QCOMPARE(QSettings().value("lastSynced").toString(), QStringLiteral("42"));
}

void TestResourceHandler::storageProblemsAreToldOnce_data()
{
    QTest::addColumn<QString>("plant");
    QTest::addColumn<QString>("key");       // the text told; "" for none
    QTest::addColumn<QString>("reason");    // the system's reason among its arguments, if any
    QTest::newRow("settings writable") << "" << "" << "";
    QTest::newRow("settings that cannot be written") << "settings blocked" << "SettingsNotWrittenBody" << "";
    // Qt would keep the settings in a folder of its own making beside the real one.
    QTest::newRow("settings folder whose name is not UTF-8") << "config latin1" << "SettingsNotWrittenBody" << "";
    QTest::newRow("home whose name is not UTF-8") << "home latin1" << "SettingsNotWrittenBody" << "";
    QTest::newRow("settings folder with a UTF-8 name") << "config utf8" << "" << "";
    // A missing results folder is normal before the first result and is not told as a problem.
    QTest::newRow("no results folder yet") << "no results" << "" << "";
    // qt_error_string() gives the system's own wording for the error code, so the expected text
    // follows the machine instead of being written out here.
    QTest::newRow("results folder that is a file") << "results file" << "ResultsNotReadBody" << qt_error_string(ENOTDIR);
    QTest::newRow("results folder that is a link to itself")
        << "results loop" << "ResultsNotReadBody" << qt_error_string(ELOOP);
}

void TestResourceHandler::storageProblemsAreToldOnce()
{
    QFETCH(QString, plant);
    QFETCH(QString, key);
    QFETCH(QString, reason);

    Installation inst;
    QTemporaryDir settingsDir;
    // Sends the user's settings to a temporary folder. It affects QSettings objects created
    // afterwards, so it has to come before the handler is used.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    const QByteArray home = qgetenv("HOME");
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    const bool hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        if (hadConfigHome)
            qputenv("XDG_CONFIG_HOME", configHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
    });
    // The folders' bytes as the system has them; \xe9 is "é" in Latin-1, no UTF-8 text.
    const QByteArray base = QFile::encodeName(settingsDir.path());
    QByteArray badFolder;
    if (plant == "config latin1") {
        badFolder = base + "/conf\xe9";
        qputenv("XDG_CONFIG_HOME", badFolder);
    } else if (plant == "home latin1") {
        badFolder = base + "/home\xe9";
        qunsetenv("XDG_CONFIG_HOME");
        qputenv("HOME", badFolder);
        // Without XDG_CONFIG_HOME the settings go to .config below the home, so that is the folder
        // the message is expected to name.
        badFolder += "/.config";
    } else if (plant == "config utf8") {
        qputenv("XDG_CONFIG_HOME", base + "/conf\xc3\xa9");
    }
    // The settings' folder cannot be made where a file is in the way.
    if (plant == "settings blocked")
        QVERIFY(writeFile(settingsDir.filePath("NorvaneLtd"), "in the way"));
    Dictionary dictionary;
    ResourceHandler handler(inst.bin(), &dictionary);
    const QString results = handler.resultsPath();
    // Cleared first, so that whatever the constructor may have left there cannot get in the way of
    // the file, link or folder planted next.
    QDir(results).removeRecursively();
    if (plant == "results file")
        QVERIFY(writeFile(results, "not a folder"));
    else if (plant == "results loop")
        QVERIFY(QFile::link(results, results));
    else
        QVERIFY(QDir().mkpath(results));
    if (plant == "no results")
        QVERIFY(QDir(results).removeRecursively());

    // Connected after the constructor, so it counts what the calls below report.
    QSignalSpy told(&handler, &ResourceHandler::storageProblem);
    // Settings can be stored unless a file blocks their folder or the folder's name is not UTF-8;
    // the state of the results folder has no influence.
    const bool writable = plant != "settings blocked" && badFolder.isEmpty();
    // Two rounds show that a problem is told once. With blocked settings, four attempts to store
    // fail, yet one signal is expected.
    for (int again = 0; again < 2; ++again) {
        QCOMPARE(handler.setAccepted("privacy"), writable);
        // What the user gave holds while the program runs, stored or not.
        QVERIFY(handler.isPrivacyAccepted());
        QCOMPARE(handler.setLastSynced("42"), writable);
        QCOMPARE(handler.lastSynced(), QStringLiteral("42"));
        handler.loadResultHistory();
    }
    // The next start has only what was stored.
    {
        Dictionary again;
        // A second handler on the same settings has nothing in memory, so it shows what reached
        // the disk: both values when writable, neither otherwise.
        ResourceHandler next(inst.bin(), &again);
        QCOMPARE(next.isPrivacyAccepted(), writable);
        QCOMPARE(next.lastSynced(), writable ? QStringLiteral("42") : QString());
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    if (key.isEmpty()) {
        QCOMPARE(told.count(), 0);
        return;
    }
    // The signal carries the key of the text as its first argument and the values to fill in as
    // its second.
    QCOMPARE(told.count(), 1);
    QCOMPARE(told.at(0).at(0).toString(), key);
    const QStringList args = told.at(0).at(1).toStringList();
    if (!badFolder.isEmpty())
        QCOMPARE(args, QStringList{ResourceHandler::folderNameProblem(badFolder)
                                   + QStringLiteral(": the folder's name is not UTF-8 text")});
    else if (key == "SettingsNotWrittenBody")
        QCOMPARE(args, QStringList{ResourceHandler::hideHomePath(settingsDir.filePath("NorvaneLtd/Corventa.conf"))});
    else
        QCOMPARE(args, (QStringList{ResourceHandler::hideHomePath(results), reason}));
}

void TestResourceHandler::filesThatAreNoFiles_data()
{
    QTest::addColumn<QString>("reader"); // settings, database (*.sqlite) or xml (*.xml)
    QTest::addColumn<QString>("kind");   // what lies at the reader's file
    QTest::addColumn<QString>("reason"); // logged, or empty when the listing does not offer it
    const QString notAFile = "not a regular file";
    // Three readers with four kinds of entry give twelve rows; the three rows after the loop test
    // the size bounds.
    for (const char* reader : {"settings", "database", "xml"}) {
        // For databases and XML files the folder is listed first, and a plain FIFO or folder is
        // not offered there, so no line is logged. A link is offered and refused later, with a
        // line. The settings have a fixed path, so all four kinds are reported.
        const bool listed = qstrcmp(reader, "settings") != 0; // a FIFO or a folder is no listed file
        QTest::newRow(qPrintable(QString(reader) + ", FIFO")) << reader << "fifo" << (listed ? QString() : notAFile);
        QTest::newRow(qPrintable(QString(reader) + ", link to a FIFO")) << reader << "fifo link" << notAFile;
        QTest::newRow(qPrintable(QString(reader) + ", link to /dev/zero")) << reader << "zero" << notAFile;
        QTest::newRow(qPrintable(QString(reader) + ", folder")) << reader << "folder" << (listed ? QString() : notAFile);
    }
    // The bounds are 1 MiB for settings, 2 GiB for a database and 256 MiB for XML.
    QTest::newRow("settings, past the bound") << "settings" << "huge" << "larger than 1048576 bytes";
    QTest::newRow("database, past the bound") << "database" << "huge" << "larger than 2147483648 bytes";
    QTest::newRow("xml, past the bound") << "xml" << "huge" << "larger than 268435456 bytes";
}

// Each of these files is read at start: a FIFO would hang it before any window, a device
// would be read without end. Each reads as unreadable, with a line that says why, and is left
// as it is.
void TestResourceHandler::filesThatAreNoFiles()
{
    QFETCH(QString, reader);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    Installation inst;
    Dictionary dictionary;
    ResourceHandler handler(inst.bin(), &dictionary);
    // Makes sure that the file planted below is the one QSettings really uses; otherwise the
    // settings rows would test nothing.
    QCOMPARE(ResourceHandler::settingsFiles().value(0), QSettings().fileName());
    // Empties the settings, and sync() writes that out at once, so no pending write lands on the
    // entry planted later.
    QSettings().clear();
    QSettings().sync();

    // The file is made one byte larger than this, the smallest size that must be refused. It is
    // lengthened with resize(), so no 2 GiB of data have to be written.
    const qint64 bound = reader == "settings" ? ResourceHandler::kMaxSettingsBytes
                         : reader == "database" ? ResourceHandler::kMaxCompareDatabaseBytes
                                                : ResourceHandler::kMaxCompareXmlBytes;
    const QString path = reader == "settings" ? ResourceHandler::settingsFiles().value(0)
                         : handler.synchronizedPath() + "/compare/devices." + (reader == "database" ? "sqlite" : "xml");
    const QString fifo = inst.root.filePath("fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // Clears the place first, as neither mkfifo() nor QFile::link() replaces an existing file.
    QFile::remove(path);
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "fifo link")
        QVERIFY(QFile::link(fifo, path));
    else if (kind == "zero")
        QVERIFY(QFile::link("/dev/zero", path));
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(writeFile(path, "") && QFile(path).resize(bound + 1));
    const QFileInfo before(path);

    // The log already holds lines of earlier tests; from this offset on there is only what the
    // calls below add.
    const qint64 logged = QFileInfo(QtUI::Logger::currentLogFile()).size();
    StreamCapture err(stderr);
    if (reader == "settings") {
        QVERIFY(!handler.isPrivacyAccepted());
        QCOMPARE(handler.lastSynced(), QString());
        // Storing has to fail as well: a write would replace the entry that could not be read.
        QVERIFY(!handler.setLastSynced("7"));
        handler.setAccepted("privacy");
    } else if (reader == "database") {
        // Null means that there is no database to use, the same answer as for a missing one.
        QVERIFY(handler.compareDatabasePath().isNull());
    } else {
        QVERIFY(handler.compareXmlData().isNull());
    }
    const QString printed = QString::fromLocal8Bit(err.finish());

    QFile log(QtUI::Logger::currentLogFile());
    // Log and standard error are joined, so the line is found whichever of the two it went to.
    const QString text = (log.open(QIODevice::ReadOnly) && log.seek(logged) ? QString::fromUtf8(log.readAll()) : QString())
                         + printed;
    const QString line = reader == "settings" ? "[Resourcehandler]: The settings cannot be read, none are used or stored: "
                         : reader == "database" ? "[Resourcehandler]: Comparison database not used: "
                                                : "[Resourcehandler]: Cannot read database file: ";
    // The XML line names the full path, while the other two shorten the home folder to "~".
    const QString shown = reader == "xml" ? path : ResourceHandler::hideHomePath(path);
    if (reason.isEmpty())
        QVERIFY2(!text.contains(line), qPrintable(text));
    else
        QVERIFY2(text.contains(line + shown + ": " + reason + "\n"), qPrintable(text));
    // Nothing replaced what was there.
    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isFile(), before.isFile());
    QCOMPARE(after.isDir(), before.isDir());
    // Clears the planted entry, which for the settings lies at a path that later tests use.
    // remove() takes away a file, a FIFO or a link itself, so removeRecursively() has something
    // left to do only for a real folder.
    QFile::remove(path);
    QDir(path).removeRecursively();
}

void TestResourceHandler::certificateCopy_data()
{
    // "same" and "other" are files with the built-in or other bytes, "directory" is a folder
    // holding another one, and "blocked" is a file where the output folder should be.
    QTest::addColumn<QString>("before");  // what lies at .certificate: none, same, other, directory, blocked
    QTest::addColumn<bool>("samePath");   // the result is output/.certificate
    QTest::addColumn<bool>("empty");      // no copy could be written
    QTest::addColumn<int>("mask");        // the user's umask

    QTest::newRow("no copy yet") << "none" << true << false << 022;
    QTest::newRow("copy with the built-in bytes") << "same" << true << false << 022;
    QTest::newRow("stale copy is replaced") << "other" << true << false << 022;
    QTest::newRow("stale copy is replaced, on a folder shared by a group") << "other" << true << false << 002;
    QTest::newRow("stale copy cannot be removed") << "directory" << false << false << 022;
    QTest::newRow("stale copy cannot be removed, on a folder shared by a group") << "directory" << false << false << 002;
    QTest::newRow("nothing can be written") << "blocked" << false << true << 022;
    // An earlier fresh copy is looked for beside it: links to a FIFO and to a device are none.
    QTest::newRow("stale copy cannot be removed, a FIFO and a device beside it")
        << "directory fifo" << false << false << 022;
}

void TestResourceHandler::certificateCopy()
{
    QFETCH(QString, before);
    QFETCH(bool, samePath);
    QFETCH(bool, empty);
    QFETCH(int, mask);
    // Set for the whole case, so that what the test writes gets the same mode as the client's.
    struct Umask
    {
        // umask() sets the new mask and returns the old one, which the destructor puts back on
        // each way out. The mask belongs to the whole process, so it would otherwise affect the
        // files of later tests.
        explicit Umask(mode_t set) : saved(::umask(set)) {}
        ~Umask() { ::umask(saved); }
        mode_t saved;
    };
    const Umask userMask{mode_t(mask)};

    QFile builtinFile(":/Certificates.pem");
    QVERIFY(builtinFile.open(QIODevice::ReadOnly));
    const QByteArray builtin = builtinFile.readAll();
    QVERIFY(builtin.contains("-----BEGIN CERTIFICATE-----"));
    // The bundle is handed out as a readable file, so it must hold certificates and no key.
    QVERIFY(!builtin.contains("PRIVATE KEY"));

    Installation inst;
    const QString output = inst.root.filePath("output");
    if (before == "blocked")
        QVERIFY(writeFile(output, "a file where the output folder should be"));  // every write below fails
    Dictionary dictionary;
    ResourceHandler handler(inst.bin(), &dictionary);
    const QString target = output + "/.certificate";
    // Planted after the handler is made and before certificatePath() is asked for, which is the
    // call that looks at the old copy. The folder variant holds a subfolder, so it cannot be
    // removed as a file or as an empty folder.
    if (before == "same")
        QVERIFY(writeFile(target, builtin));
    else if (before == "other")
        QVERIFY(writeFile(target, "-----BEGIN CERTIFICATE-----\nnot ours\n-----END CERTIFICATE-----\n"));
    else if (before.startsWith("directory"))
        QVERIFY(QDir().mkpath(target + "/inside"));
    if (before == "directory fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(inst.root.filePath("fifo")).constData(), 0600), 0);
        QVERIFY(QFile::link(inst.root.filePath("fifo"), target + "-fifo"));
        QVERIFY(QFile::link("/dev/zero", target + "-zero"));
    }

    const QString path = handler.certificatePath();
    // An empty path tells the caller that there is no copy; nothing further can be checked.
    if (empty) {
        QVERIFY(path.isEmpty());
        return;
    }
    QCOMPARE(path == target, samePath);
    // Whichever path is given, the file there has the built-in bytes, so a stale bundle is never
    // handed on.
    QCOMPARE(readFile(path), builtin);
    // Asked again, the same good copy is handed on.
    QCOMPARE(handler.certificatePath(), before.startsWith("directory") ? handler.certificatePath() : target);
    // A link could point at something that changes later, so the copy has to be a file of its own.
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(readFile(handler.certificatePath()), builtin);
    // Readable by whoever the umask lets read the client's files: another account's client on
    // the same folder takes it as it is.
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    // A new file asks for 0666 and loses the bits of the umask: 022 leaves 0644, and 002 leaves
    // 0664, so the group may write as well.
    QCOMPARE(int(info.st_mode & 0777), 0666 & ~mask);
}

void TestResourceHandler::certificateReplacedWhileAnotherClientReadsIt()
{
    // Clients on one output folder: one replaces a stale copy again and again while another
    // one reads it; the reader always finds a whole bundle at the path, the stale one or ours.
    QFile builtinFile(":/Certificates.pem");
    QVERIFY(builtinFile.open(QIODevice::ReadOnly));
    const QByteArray builtin = builtinFile.readAll();
    const QByteArray stale = "-----BEGIN CERTIFICATE-----\nnot ours\n-----END CERTIFICATE-----\n";
    Installation inst;
    Dictionary dictionary;
    ResourceHandler handler(inst.bin(), &dictionary);
    const QString target = inst.root.filePath("output/.certificate");
    const QString staleCopy = inst.root.filePath("stale");

    QVERIFY(writeFile(target, stale));
    // Atomic, because this thread writes it while the reader polls it. The list of odd findings
    // needs no lock: the reader alone touches it until join(), and it is looked at only
    // afterwards.
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    QStringList seen;  // what the reader found that was neither
    std::thread reader([&] {
        while (!done) {
            QFile copy(target);
            // A failed open is recorded as well, so even a short moment without a file at the path
            // fails the test; removing the old copy before writing the new one would show up here.
            const QByteArray bytes = copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray("<cannot open>");
            // Keeps at most five findings, which is enough for the message and stops the list from
            // growing with each read.
            if (bytes != builtin && bytes != stale && seen.size() < 5)
                seen << QString::fromLatin1(bytes.left(40)) + QStringLiteral(" (%1 bytes)").arg(bytes.size());
            ++reads;
        }
    });
    bool replaced = true;
    // At least 300 replacements, and more if the reader has not finished two reads by then, so the
    // two really overlap. The first failed step ends the loop.
    for (int i = 0; replaced && (i < 300 || reads < 2); ++i) {
        // The other client's copy of another bundle, put in place whole.
        replaced = writeFile(staleCopy, stale)
                   && ::rename(QFile::encodeName(staleCopy).constData(), QFile::encodeName(target).constData()) == 0
                   && handler.certificatePath() == target;
    }
    done = true;
    // Joined before any check: a failing check returns, and destroying a thread that is still
    // joinable ends the program.
    reader.join();
    QVERIFY(replaced);
    QVERIFY2(seen.isEmpty(), qPrintable(seen.join("; ")));
    QCOMPARE(readFile(target), builtin);
    // Nothing of the replacements is left beside it.
    QCOMPARE(QDir(inst.root.filePath("output")).entryList({".certificate*"}, QDir::Files | QDir::Hidden),
             QStringList{".certificate"});
}

void TestResourceHandler::compareData()
{
    Installation inst;
    Dictionary dictionary;
    ResourceHandler handler(inst.bin(), &dictionary);
    QVERIFY(handler.compareDatabasePath().isNull());
    QVERIFY(handler.compareXmlData().isNull());

    const QString compare = handler.synchronizedPath() + "/compare";
    // Not a usable database, but enough here, since the handler is asked only for the path of the
    // file.
    QVERIFY(writeFile(compare + "/devices.sqlite", "SQLite format 3"));
    QVERIFY(writeFile(compare + "/notes.txt", "x"));
    QVERIFY(writeFile(compare + "/devices.xml", "<devices>\u00e9</devices>"));
    QCOMPARE(handler.compareDatabasePath(), compare + "/devices.sqlite");
    QCOMPARE(handler.compareXmlData(), QStringLiteral("<devices>\u00e9</devices>"));

    // Two candidates: the first the listing gives.
    QVERIFY(writeFile(compare + "/more.sqlite", "SQLite format 3"));
    // The unsorted order is up to the file system, so the expected name is taken from the same
    // kind of listing instead of being written out.
    const QStringList listed = QDir(compare).entryList({"*.sqlite"}, QDir::Files, QDir::Unsorted);
    QCOMPARE(handler.compareDatabasePath(), compare + "/" + listed.first());
}

void TestResourceHandler::fileHelpers()
{
    QTemporaryDir dir;
    QCOMPARE(ResourceHandler::withTrailingSlash("a/b"), QStringLiteral("a/b/"));
    QCOMPARE(ResourceHandler::withTrailingSlash("a/b/"), QStringLiteral("a/b/"));

    const QString file = dir.filePath("text.txt");
    // Filled first to show that a failed read leaves the caller's text as it was.
    QString text = "unchanged";
    QVERIFY(!ResourceHandler::readTextFile(dir.filePath("missing"), text));
    QCOMPARE(text, QStringLiteral("unchanged"));
    QVERIFY(writeFile(file, "line one\r\nline two\n"));
    QVERIFY(ResourceHandler::readTextFile(file, text));
    // The file is read in text mode, which turns "\r\n" into "\n".
    QCOMPARE(text, QStringLiteral("line one\nline two\n"));
    QVERIFY(ResourceHandler::readTextFile(":/QMessageBox.css", text));
    QVERIFY(text.contains("#acceptButton"));

    // A file that is not there counts as removed; a folder with something in it, further down,
    // does not.
    QVERIFY(ResourceHandler::removeFile(dir.filePath("missing")));
    QVERIFY(ResourceHandler::removeFile(file));
    QVERIFY(!QFile::exists(file));
    QVERIFY(QDir().mkpath(dir.filePath("folder/inner")));
    QVERIFY(!ResourceHandler::removeFile(dir.filePath("folder")));

    const QString home = QDir::homePath();
    // The home folder is replaced wherever it occurs in the text, not just at the start.
    QCOMPARE(ResourceHandler::hideHomePath(home + "/a " + home + "/b"), QStringLiteral("~/a ~/b"));
    QCOMPARE(ResourceHandler::hideHomePath("/elsewhere/x"), QStringLiteral("/elsewhere/x"));
    QCOMPARE(ResourceHandler::hideHomePathStd((home + "/x.json").toStdString()), std::string("~/x.json"));
    QCOMPARE(ResourceHandler::hideHomePathStd(std::string()), std::string());

    const QByteArray savedHome = qgetenv("HOME");
    // With "/" as the home, a plain replacement would turn each slash of the path into "~", so
    // here the text has to stay as it is.
    qputenv("HOME", "/");
    QCOMPARE(ResourceHandler::hideHomePath("/var/log/x"), QStringLiteral("/var/log/x"));
    qputenv("HOME", savedHome);
}

void TestResourceHandler::messagesOnStandardError_data()
{
    // What lies in installation X before the handler is made, and the exact lines it prints
    // (%X stands for X) while it is made and its certificate copy and file removal are asked for.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");

    // The lines come in the order of the work: first the folders made by the constructor, then the
    // certificate copy. The tag is written both as [Resourcehandler] and as [ResourceHandler], and
    // the comparison is exact.
    QTest::newRow("a file where the output folder goes")
        << "blocked"
        << "[Resourcehandler]: Cannot create sync directory path: %X/output/synchronized\n"
           "[Resourcehandler]: Cannot open directory: %X/output/synchronized/localization\n"
           "[Resourcehandler]: Cannot copy certificate.\n";
    QTest::newRow("a language file that cannot be replaced")
        << "language"
        << "[ResourceHandler]: Cannot delete file: %X/output/synchronized/localization/strings_de.xml\n"
           "[Resourcehandler]: Cannot copy language file: %X/config/strings_de.xml\n";
    QTest::newRow("a file that cannot be removed")
        << "busy" << "[ResourceHandler]: Cannot delete file: %X/busy\n";
    QTest::newRow("nothing in the way") << "none" << QString();
}

void TestResourceHandler::messagesOnStandardError()
{
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    Installation inst;
    if (setup == "blocked")
        QVERIFY(writeFile(inst.root.filePath("output"), "not a folder"));
    if (setup == "language") {
        QVERIFY(writeFile(inst.root.filePath("config/strings_de.xml"), dictionaryXml("OK-de")));
        // A folder of that name holds the place of the copy and cannot be removed.
        QVERIFY(writeFile(inst.localization() + "/strings_de.xml/inner", "x"));
    }
    if (setup == "busy")
        QVERIFY(writeFile(inst.root.filePath("busy/inner"), "x"));

    Dictionary dictionary;
    // Starts after the files are planted and the dictionary is made, so it holds only what the
    // handler prints.
    StreamCapture capture(stderr);
    {
        ResourceHandler handler(inst.bin(), &dictionary);
        if (setup != "language")
            handler.certificatePath();
        // In the setups other than "busy" this entry does not exist, and removing a missing file
        // prints nothing.
        ResourceHandler::removeFile(inst.root.filePath("busy"));
    }
    // Read after the inner block has ended, so anything printed while the handler is destroyed
    // would count too.
    QCOMPARE(QString::fromUtf8(capture.finish()), QString(expected).replace("%X", inst.x()));
}

void TestResourceHandler::aDictionaryFileThatIsNoDictionaryLeavesTheBuiltIn_data()
{
    // What lies in the localization folder as "strings_en.xml", the one line printed (its start)
    // while the handler is made, and the English text of "TabHome" then in force.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("home");

    const QString notAFile =
        QStringLiteral("[Resourcehandler]: Dictionary file is not a regular file, skipped: strings_en.xml\n");
    // 50000 pairs of tags take about 350000 bytes, well below the bound on the file's size, so the
    // depth limit has to stop this one.
    QTest::newRow("50000 nested elements")
        << "nested" << "[Dictionary] : Dictionary refused, language en: elements nest deeper than 64 levels\n" << "Home";
    // The file is only about 900 KB, yet 300000 uses of 4000 characters would expand to 1200
    // million, so the size of the file alone would not give it away.
    QTest::newRow("4000 characters used 300000 times")
        << "bomb" << "[Dictionary] : Dictionary refused, language en: entities expand to more than 1048576 characters\n"
        << "Home";
    QTest::newRow("a FIFO") << "fifo" << notAFile << "Home";
    QTest::newRow("a link to a device") << "device" << notAFile << "Home";
    QTest::newRow("huge")
        << "huge" << "[Resourcehandler]: Dictionary file is larger than 4194304 bytes, skipped: strings_en.xml\n"
        << "Home";
    // Only the start of the line is given, because the parser's own description follows it.
    QTest::newRow("cut short") << "cut" << "[Dictionary] : Error on parsing XML: " << "Home";
    // A link is fine as long as it leads to a regular file; its target decides, unlike the link to
    // a device above.
    QTest::newRow("a link to a dictionary") << "link" << QString() << "Start h\u00e9re";
    QTest::newRow("UTF-16 with its byte-order mark") << "utf16" << QString() << "Start h\u00e9re";
}

void TestResourceHandler::aDictionaryFileThatIsNoDictionaryLeavesTheBuiltIn()
{
    QFETCH(QString, kind);
    QFETCH(QString, printed);
    QFETCH(QString, home);
    Installation inst;
    QVERIFY(QDir().mkpath(inst.localization()));
    const QString path = inst.localization() + "/strings_en.xml";
    const QString good = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><resources>"
                                        "<string name=\"TabHome\">Start h\u00e9re</string></resources>");
    if (kind == "nested") {
        QVERIFY(writeFile(path, ("<resources><string name=\"TabHome\">" + QByteArray("<b>").repeated(50000) + "x"
                                 + QByteArray("</b>").repeated(50000) + "</string></resources>")));
    } else if (kind == "bomb") {
        QVERIFY(writeFile(path, "<!DOCTYPE resources [<!ENTITY e \"" + QByteArray(4000, 'x')
                                    + "\">]><resources><string name=\"TabHome\">" + QByteArray("&e;").repeated(300000)
                                    + "</string></resources>"));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (kind == "device") {
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (kind == "huge") {
        QFile f(path);
        // One byte past the bound and made without content, so it has to be refused by its size
        // alone.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(QtUI::DictionaryLimits::kMaxFileBytes + 1));
    } else if (kind == "cut") {
        // Half of the text leaves elements open, so the parser runs into the end of the file.
        QVERIFY(writeFile(path, good.toUtf8().left(good.size() / 2)));
    } else if (kind == "link") {
        QVERIFY(writeFile(inst.root.filePath("elsewhere.xml"), good.toUtf8()));
        QVERIFY(QFile::link(inst.root.filePath("elsewhere.xml"), path));
    } else if (kind == "utf16") {
        // The codec writes its byte-order mark.
        const QByteArray bytes = QTextCodec::codecForName("UTF-16LE")->fromUnicode(good);
        // FF FE is the mark of little-endian UTF-16. The XML declaration in this text still says
        // UTF-8, so the row passes only if the mark counts for more than the declaration.
        QVERIFY(bytes.startsWith("\xFF\xFE<"));
        QVERIFY(writeFile(path, bytes));
    }

    Dictionary dictionary;
    StreamCapture capture(stderr);
    ResourceHandler handler(inst.bin(), &dictionary);
    const QString lines = QString::fromUtf8(capture.finish());
    QVERIFY2(printed.isEmpty() ? lines.isEmpty() : lines.startsWith(printed), qPrintable(lines.left(400)));
    // One line for each refused file, even for the one with 50000 levels, so a bad file cannot
    // flood the output.
    QCOMPARE(lines.count(QLatin1Char('\n')), printed.isEmpty() ? 0 : 1);
    // The refused file neither adds a language nor takes the built-in English away.
    QCOMPARE(dictionary.languageCodes(), QStringList{"en"});
    dictionary.setLanguage("en_US");
    QCOMPARE(dictionary.translate("TabHome", {}), home);
}

void TestResourceHandler::aByteThatDoesNotDecodeCostsOneLetter_data()
{
    // The language of the file, the bytes of its "TabHome" text, and that text as it is shown
    // in that language: each byte that does not decode is one replacement character.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("home");
    QTest::addColumn<bool>("told");  // a line says that the file holds such bytes

    QTest::newRow("German with a stray byte") << "de" << QByteArray("Start\xFFseite") << "Start\uFFFDseite" << true;
    QTest::newRow("German with a Latin-1 umlaut")
        << "de" << QByteArray("Startseite f\xFCr alle") << "Startseite f\uFFFDr alle" << true;
    // The first C3 is followed by a space instead of a continuation byte, so it alone is replaced
    // and the space is kept. The literal is split before "e", as the compiler would otherwise read
    // the letter as part of the hex number \x9F.
    QTest::newRow("German with a letter cut short")
        << "de" << QByteArray("Gr\xC3 \xC3\xBC\xC3\x9F" "e") << "Gr\uFFFD \u00FC\u00DFe" << true;
    // 80 is a continuation byte with no leading byte before it, so it counts as one bad byte.
    QTest::newRow("German with a byte of a sequence past its end")
        << "de" << QByteArray("Start\x80seite") << "Start\uFFFDseite" << true;
    QTest::newRow("German, valid") << "de" << QByteArray("Startseite f\xC3\xBCr alle") << "Startseite f\u00FCr alle"
                                   << false;
    QTest::newRow("English in Latin-1") << "en" << QByteArray("Start h\xE9re") << "Start h\uFFFDre" << true;
}

void TestResourceHandler::aByteThatDoesNotDecodeCostsOneLetter()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, home);
    QFETCH(bool, told);
    Installation inst;
    const QString name = "strings_" + language + ".xml";
    // The second string, "OK", lies after the bad byte, so it shows that the rest of the file is
    // still read.
    QVERIFY(writeFile(inst.localization() + "/" + name,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><resources><string name=\"TabHome\">" + bytes
                          + "</string><string name=\"OK\">OK-" + language.toLatin1() + "</string></resources>"));

    Dictionary dictionary;
    StreamCapture capture(stderr);
    ResourceHandler handler(inst.bin(), &dictionary);
    const QString lines = QString::fromUtf8(capture.finish());
    QCOMPARE(lines, told ? "[Resourcehandler]: Dictionary file holds bytes that do not decode, read as U+FFFD: " + name
                               + "\n"
                         : QString());
    // mid() keeps one or two entries: "de" gives {"de", "en"} with the built-in English, while
    // "en" would give the same code twice and is cut to one.
    QCOMPARE(dictionary.languageCodes(), (QStringList{language, "en"}).mid(0, language == "en" ? 1 : 2));
    dictionary.setLanguage(language + "_DE");
    QCOMPARE(dictionary.translate("TabHome", {}), home);
    QCOMPARE(dictionary.translate("OK", {}), "OK-" + language);
}

void TestResourceHandler::initializeLogsAndLoadsHistory()
{
    Installation inst;
    Dictionary dictionary;
    ResourceHandler handler(inst.bin(), &dictionary);
    int started = 0;
    handler.setServiceStarter([&started] { ++started; });
    // Connected before initialize(), which sends the history while it runs.
    QSignalSpy entries(&handler, &ResourceHandler::sendResultHistoryEntries);
    handler.initialize();
    // The service starter is called once and from initialize(), after it was set.
    QCOMPARE(started, 1);
    QCOMPARE(entries.count(), 1);

    QFile log(QtUI::Logger::currentLogFile());
    QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(log.readAll());
    const QString x = inst.x();
    int at = 0;
    for (const QString& line : {"] output: " + x + "/output\n", "] config: " + x + "/output/synchronized/config\n",
                                "] data: " + x + "/output/synchronized/data\n", "] plugins: " + x + "/plugins\n"}) {
        // The search goes on from the last hit, so the four lines must also be in this order. A
        // missing one gives -1, which is less than the position and fails. The paths hold this
        // test's own temporary folder, so lines of other tests cannot match.
        const int found = text.indexOf(line, at);
        QVERIFY2(found >= at, qPrintable(line));
        at = found;
    }
}

void TestResourceHandler::loadPlugins()
{
    Installation inst;
    Dictionary dictionary;
    ResourceHandler handler(inst.bin(), &dictionary);
    QVERIFY(!handler.loadPlugins());  // no plugins folder
    QVERIFY(QDir().mkpath(handler.pluginsPath() + "/sub"));
    // A folder without any library gives false as well, just like a missing one.
    QVERIFY(!handler.loadPlugins());
    // Any real shared library stands in for a test plug-in.
    QVERIFY(QFile::copy(ZLIB_LIBRARY, handler.pluginsPath() + "/sub/stand_in.so"));
    // The library lies in a subfolder, so this also shows that folders below the plugins folder
    // are searched.
    QVERIFY(handler.loadPlugins());
}

// Written out instead of using QTEST_MAIN, because the names have to be set before any test runs:
// the default QSettings and the writable data folder are both derived from them. No widgets are
// used, so the core application is enough.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("NorvaneLtd");
    QCoreApplication::setApplicationName("Corventa");
    QCoreApplication::setApplicationVersion("1.5.2");
    TestResourceHandler test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_resourcehandler.moc"
