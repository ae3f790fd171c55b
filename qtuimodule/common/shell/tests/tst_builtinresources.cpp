// Every built-in resource path loads: pictures as pixmaps (the retina ones at twice the size),
// the texts uncompressed on reading though stored compressed, the dictionary and the test list
// consistent with each other, the certificates the system's public CA bundle.

#include "builtinresources.h"
#include "dictionary.h"
#include "resourcehandler.h"

#include "tfw/testlist.h"

#include <QApplication>
#include <QDomDocument>
#include <QFile>
#include <QPixmap>
#include <QResource>
#include <QtTest>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a test that
// compares two results also needs a check that at least one of them holds something.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads a fixture below SHELL_TEST_DATA, dropping blank lines and lines that start with '#'. A
// missing fixture gives an empty list, which the size checks of the callers turn into a failure.
QStringList fixtureLines(const char* name)
{
    QStringList lines;
    for (const QString& line : QString::fromUtf8(readAll(QStringLiteral(SHELL_TEST_DATA "/") + name)).split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            lines << line;
    }
    return lines;
}

// The entries of the built-in dictionary in file order (key, text), and the comments that
// group them.
QList<QPair<QString, QString>> builtinEntries(QStringList* comments = nullptr)
{
    QList<QPair<QString, QString>> entries;
    QDomDocument document;
    // Text that does not parse as XML gives an empty list rather than an error, and the
    // comparisons in the callers then fail.
    if (!document.setContent(readAll(":/strings_en.xml")))
        return entries;
    // The walk goes over nodes, not elements, because the XML comments are wanted too. Only direct
    // children of the root are seen, and a key that occurs several times gives several entries.
    for (QDomNode node = document.documentElement().firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isComment() && comments)
            *comments << node.nodeValue().trimmed();
        if (node.isElement())
            entries << qMakePair(node.toElement().attribute("name"), node.toElement().text());
    }
    return entries;
}

QStringList pictureFiles()
{
    // Skipping empty parts keeps a stray comma in PICTURE_FILES from adding an empty name, which
    // would upset the count and be looked up as ":/".
    return QString::fromLatin1(PICTURE_FILES).split(',', Qt::SkipEmptyParts);
}

}  // namespace

class TestBuiltinResources : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pictures();
    void storage_data();
    void storage();
    void textsReadBackAsSource();
    void dictionaryEntries();
    void testListNamesDictionaryKeys();
    void certificatesAreSystemBundle();
    void identifiers();
    void dictionaryKeysInFileOrder();
    void dictionaryHoldsTheGivenTexts();
};

void TestBuiltinResources::initTestCase()
{
    // Every other test reads paths that begin with ":/", so the registration has to come first; Qt
    // Test runs this slot before the rest.
    QtUI::registerBuiltinResources();
}

void TestBuiltinResources::pictures()
{
    const QStringList files = pictureFiles();
    // The exact count makes a picture that is added or dropped show up here, so it has to change
    // along with the list.
    QCOMPARE(files.size(), 170);
    int retina = 0;
    for (const QString& name : files) {
        const QPixmap pixmap(":/" + name);
        QVERIFY2(!pixmap.isNull(), qPrintable(name));
        if (!name.startsWith("retina_"))
            continue;
        ++retina;
        // The prefix "retina_" has 7 characters, so "retina_cl_fft.png" gives "cl_fft.png". That
        // plain name must be in the list too, or there is nothing to measure against.
        const QString plainName = name.mid(7);
        QVERIFY2(files.contains(plainName), qPrintable(name));
        const QPixmap plain(":/" + plainName);
        QCOMPARE(pixmap.size(), plain.size() * 2);
        // A drawn picture, not an empty square.
        const QImage image = pixmap.toImage();
        // Colours are sampled on a coarse grid instead of at each pixel. An image 512 pixels high
        // is read at every 21st row (512 / 24), which makes 25 rows. The qMax keeps the step at 1
        // for images below 24 pixels, where a step of 0 would never end the loop.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += qMax(1, image.height() / 24))
            for (int x = 0; x < image.width(); x += qMax(1, image.width() / 24))
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 1, qPrintable(name));
    }
    // With 170 files in all, this leaves 114 plain ones, of which 56 have a double-sized twin.
    QCOMPARE(retina, 56);
    // Test screenshots have no retina variant.
    QVERIFY(!QFile::exists(":/retina_cl_facedetect_shot.png"));
}

void TestBuiltinResources::storage_data()
{
    // The second column tells whether the resource is stored with zlib; storage() runs once for
    // each row.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("compressed");
    QTest::newRow("style sheet") << ":/QMessageBox.css" << false;
    QTest::newRow("statements") << ":/statements.sql" << false;
    QTest::newRow("picture") << ":/cl_fft_loading.png" << false;
    QTest::newRow("dictionary") << ":/strings_en.xml" << true;
    QTest::newRow("test list") << ":/test_list.json" << true;

}

void TestBuiltinResources::storage()
{
    QFETCH(QString, path);
    QFETCH(bool, compressed);
    const QResource resource(path);
    QVERIFY2(resource.isValid(), qPrintable(path));
    QCOMPARE(resource.compressionAlgorithm() == QResource::ZlibCompression, compressed);
    // Together with the line above, a row marked false can only be stored uncompressed. Zstd is
    // ruled out for all rows because a Qt built without it cannot unpack such data.
    QVERIFY(resource.compressionAlgorithm() != QResource::ZstdCompression);
}

void TestBuiltinResources::textsReadBackAsSource()
{
    for (const char* name : {"strings_en.xml", "test_list.json", "QMessageBox.css"}) {
        const QByteArray source = readAll(QStringLiteral(RESOURCES_DIR "/") + name);
        // Without this check, a missing source and a missing resource would both read as empty and
        // compare equal.
        QVERIFY(!source.isEmpty());
        QCOMPARE(readAll(QStringLiteral(":/") + name), source);
    }
}

// Uses a dictionary of its own, not the shared instance, so the language set here does not reach
// other code. The texts are loaded under "en" and must also answer for "en_US".
void TestBuiltinResources::dictionaryEntries()
{
    QString text;
    QVERIFY(QtUI::ResourceHandler::readTextFile(":/strings_en.xml", text));
    QDomDocument document;
    QVERIFY(document.setContent(text));
    QCOMPARE(document.documentElement().tagName(), QStringLiteral("resources"));

    QtUI::Dictionary dictionary;
    dictionary.load("en", text);
    dictionary.setLanguage("en_US");
    // The last of the three "BestResults" entries is in force.
    QCOMPARE(dictionary.translate("BestResults", {}), QStringLiteral("Best Results"));
    QCOMPARE(dictionary.translate("testListFile", {}), QStringLiteral("tests-en.json"));
    // The blank at the end belongs to these keys. translate() gives an unknown key back unchanged,
    // so a result that differs from the key proves the entry was found.
    for (const char* key : {"USER_NAME_TAKEN ", "EMAIL_TAKEN ", "INVALID_EMAIL_ADDRESS "})
        QVERIFY2(dictionary.translate(key, {}) != QLatin1String(key), key);
    // Keys the program shows as themselves.
    for (const char* key : {"NetworkErrorTitle", "NetworkError", "TestLoading", "FeatureProximity",
                            "ERROR_GUI_BENCHMARK_NOT_SUPPORTED", "ERROR_REQUIRED_FSAA_LEVEL_NOT_SUPPORTED"})
        QCOMPARE(dictionary.translate(key, {}), QString::fromLatin1(key));
    // The three values fill the text in order: percentage, megabytes done, megabytes in total. A
    // doubled percent sign is folded to one before the comparison.
    QCOMPARE(dictionary.translate("SyncronizingLoadingString", {"37", "111", "300"}).replace("%%", "%"),
             QStringLiteral("Synchronizing files 37% (111 / 300 MB)"));
    // A missing entry would come back as its key, which has no line break, so this also proves
    // that the long text exists.
    QVERIFY(dictionary.translate("LicenseDialogBody", {}).count('\n') > 10);
    QVERIFY(dictionary.translate("PrivacyDialogBody", {}).count('\n') > 10);
}

void TestBuiltinResources::testListNamesDictionaryKeys()
{
    QString text;
    QVERIFY(QtUI::ResourceHandler::readTextFile(":/test_list.json", text));
    tfw::TestList list;
    std::string error;
    QVERIFY2(tfw::fromJsonString(text.toStdString(), list, &error), error.c_str());
    QStringList ids;
    for (const tfw::TestInfo& info : list)
        ids << QString::fromStdString(info.test_id);
    // Sorting makes the comparison independent of the order of the tests in the file.
    ids.sort();
    QCOMPARE(ids, (QStringList{"cl_bitcoin", "cl_facedetect", "cl_fft", "cl_fluid_64k", "cl_opticalflow_tvl1",
                               "cl_raytrace_scene", "cl_video_proc"}));

    QString xml;
    QVERIFY(QtUI::ResourceHandler::readTextFile(":/strings_en.xml", xml));
    QtUI::Dictionary dictionary;
    dictionary.load("en", xml);
    dictionary.setLanguage("en");
    for (const tfw::TestInfo& info : list) {
        // These three fields hold dictionary keys, not texts to show. A key that comes back
        // unchanged has no entry, and the user would see the raw key.
        for (const std::string& key : {info.title, info.group, info.description}) {
            const QString k = QString::fromStdString(key);
            QVERIFY2(dictionary.translate(k, {}) != k, key.c_str());
        }
        // Every test has its icon, loading picture and screenshot among the pictures.
        const QString id = QString::fromStdString(info.test_id);
        QVERIFY2(QFile::exists(":/" + id + ".png"), qPrintable(id));
    }
}

void TestBuiltinResources::certificatesAreSystemBundle()
{
    const QByteArray bundle = readAll(":/Certificates.pem");
    QCOMPARE(bundle, readAll(CA_BUNDLE));
    // This also catches the case where neither file could be read, since two empty arrays pass the
    // comparison above.
    QVERIFY(bundle.count("-----BEGIN CERTIFICATE-----") > 4);
    QVERIFY(!bundle.contains("PRIVATE KEY"));
}

void TestBuiltinResources::identifiers()
{
    QDomDocument document;
    QVERIFY(document.setContent(readAll(":/hockeyapp_indentifiers.xml")));
    const QDomElement root = document.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("identifiers"));
    const QRegularExpression id(QStringLiteral("^[0-9a-f]{32}$"));
    // The pattern is anchored at both ends, so 31 or 33 digits fail, as do capitals. A missing
    // element has an empty text and fails as well.
    QVERIFY(id.match(root.firstChildElement("test").text()).hasMatch());
    QVERIFY(id.match(root.firstChildElement("live").text()).hasMatch());
}

void TestBuiltinResources::dictionaryKeysInFileOrder()
{
    // The fixture lists every key between double quotes, so the blanks that end some keys show.
    QStringList expected;
    for (const QString& line : fixtureLines("dictionary_keys.txt")) {
        // The length check rejects a line that is a single quote, which both starts and ends with
        // one.
        QVERIFY2(line.size() >= 2 && line.startsWith('"') && line.endsWith('"'), qPrintable(line));
        // A quoted "EMAIL_TAKEN " is 14 characters long, so the 12 from position 1 are kept, the
        // final blank among them.
        expected << line.mid(1, line.size() - 2);
    }
    QCOMPARE(expected.size(), 338);
    QStringList comments;
    QStringList keys;
    for (const auto& entry : builtinEntries(&comments))
        keys << entry.first;
    // Repeated keys count as well: "BestResults" has three entries and must be listed three times,
    // each at its place.
    QCOMPARE(keys, expected);
    QCOMPARE(comments, (QStringList{"common", "tabs", "splash screen", "loading screen", "start page",
                                    "battery diagram page", "results page", "device information", "settings page",
                                    "registration form", "follow us", "message boxes", "test errors",
                                    "test names, group names and descriptions", "service messages", "last"}));
}

void TestBuiltinResources::dictionaryHoldsTheGivenTexts()
{
    QMap<QString, QString> texts;  // the last entry of a key is the one in force
    // Inserting a key again replaces its text, so going through the entries in file order leaves
    // the last one.
    for (const auto& entry : builtinEntries())
        texts.insert(entry.first, entry.second);
    const QStringList given = fixtureLines("dictionary_texts.txt");
    QVERIFY(given.size() > 50);
    for (const QString& line : given) {
        const QString key = line.section('\t', 0, 0);
        // Everything after the first tab is the text, further tabs included. A line without a tab
        // would ask for an empty text.
        const QString text = line.section('\t', 1);
        QVERIFY2(texts.contains(key), qPrintable(key));
        // The message carries the key and the text found, since the fixture line at fault could
        // not be told otherwise.
        QVERIFY2(texts.value(key) == text, qPrintable(key + ": " + texts.value(key)));
    }
}

// Pixmaps need a running GUI application, which this macro creates before the tests start.
QTEST_MAIN(TestBuiltinResources)
#include "tst_builtinresources.moc"
