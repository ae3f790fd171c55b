/*
 * Drives real LoadingScreen widgets through their setters, then reads the child widgets, found by
 * object name, to check what a user would see. Most checks come in pairs: a _data function fills a
 * table, and QtTest runs the function of the same name once per row, each time with a new screen.
 * Two things outlive a single test: the dictionary, which initTestCase fills once, and the static
 * picture table, which keeps the ids that earlier tests add. The order of the slots therefore
 * matters. The picture test goes further than the labels and compares patches of the painted
 * screen with the source image.
 */
#include "loadingscreen.h"

#include "builtinresources.h"
#include "dictionary.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

class TestLoadingScreen : public QObject
{
    Q_OBJECT

    // The mean colour of the square of the given half side around a point of a picture.
    static QColor meanColour(const QImage& image, QPointF centre, double half)
    {
        // Both corners belong to the rectangle, so a half side of 6 around (100, 100) covers 94 to
        // 106, which is 13 x 13 = 169 pixels. Near an edge the part outside the picture is cut off
        // and does not count.
        const QRect square = QRect(QPoint(qRound(centre.x() - half), qRound(centre.y() - half)),
                                   QPoint(qRound(centre.x() + half), qRound(centre.y() + half)))
                                 .intersected(image.rect());
        qint64 red = 0, green = 0, blue = 0, count = 0;
        for (int y = square.top(); y <= square.bottom(); ++y) {
            for (int x = square.left(); x <= square.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                red += qRed(pixel);
                green += qGreen(pixel);
                blue += qBlue(pixel);
                ++count;
            }
        }
        // A square entirely outside the picture has no pixels; returning here avoids a division by
        // zero and gives an invalid colour.
        if (count == 0)
            return QColor();
        return QColor(int(red / count), int(green / count), int(blue / count));
    }

private slots:
    void initTestCase()
    {
        // The resources have to be registered before the ":/" path below is opened, since it is
        // looked up in Qt's resource system.
        QtUI::registerBuiltinResources();
        QString english;
        QFile file(":/strings_en.xml");
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        english = QString::fromUtf8(file.readAll());
        // Loading the same language again adds to it and does not replace it: later tests read
        // TestTitle-cl_fft from this text and TestLoading from the next one.
        QtUI::Dictionary::instance()->load("en", english);
        // One text with a placeholder, as a synchronised dictionary may bring it.
        QtUI::Dictionary::instance()->load(
            "en", "<resources><string name=\"TestLoading\">Off-screen variant of %s</string></resources>");
        QtUI::Dictionary::instance()->setLanguage("en");
    }

    // Has to run before the tests that set unknown ids. QtTest calls the slots in the order of
    // their declaration, and each unknown id adds a row to the shared table, which would break the
    // count of 17.
    void everyPictureOfTheTableIsBuiltIn()
    {
        LoadingScreen screen;
        QCOMPARE(LoadingScreen::pictureMap.size(), 17);
        for (auto it = LoadingScreen::pictureMap.constBegin(); it != LoadingScreen::pictureMap.constEnd(); ++it)
            QVERIFY2(QFile::exists(":/" + it.value()), qPrintable(it.key() + " -> " + it.value()));
    }

    // An empty picture stands for an id that the table does not list at the start, whatever
    // characters the id contains.
    void testIdChoosesThePicture_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("picture");
        QTest::newRow("own picture") << "cl_bitcoin" << "cl_bitcoin_loading.png";
        QTest::newRow("variant sharing a picture") << "cl_fluid_32k" << "cl_fluid_loading.png";
        QTest::newRow("other name of a workload") << "cl_opticalflow_tvl1" << "cl_tvl1_loading.png";
        QTest::newRow("id outside the table") << "gl_manhattan" << "";
        QTest::newRow("id that looks like a path") << "../../etc/passwd" << "";
    }

    void testIdChoosesThePicture()
    {
        QFETCH(QString, id);
        QFETCH(QString, picture);
        LoadingScreen screen;
        screen.setTestId(id);
        QCOMPARE(screen.pictureFile(), picture);
        // An id outside the table stays in it, without a picture.
        QVERIFY(LoadingScreen::pictureMap.contains(id));
        // value() gives an empty string for a missing key as well, so for the last two rows it is
        // the contains() check that proves the entry exists.
        QCOMPARE(LoadingScreen::pictureMap.value(id), picture);
    }

    // Guards the shared table against a constructor that fills it afresh: building a second screen
    // must neither drop the id added through the first one nor change the rows that were there
    // before.
    void aSecondScreenKeepsTheTable()
    {
        LoadingScreen first;
        first.setTestId("added_by_first");
        const int rows = LoadingScreen::pictureMap.size();
        LoadingScreen second;
        QCOMPARE(LoadingScreen::pictureMap.size(), rows);
        QVERIFY(LoadingScreen::pictureMap.contains("added_by_first"));
        QCOMPARE(LoadingScreen::pictureMap.value("cl_fft"), QString("cl_fft_loading.png"));
    }

    // A negative step means busy, and a step from 0 to 1 is a fraction of 100. Busy is expected as
    // a maximum of 0, which is how QProgressBar is told to show a moving bar without a value.
    void progressSteps_data()
    {
        QTest::addColumn<QList<float>>("steps");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::newRow("busy") << QList<float>{-1.0f} << 0 << 0;
        QTest::newRow("busy, then busy") << QList<float>{-1.0f, -1.0f} << 0 << 0;
        QTest::newRow("busy, then half") << QList<float>{-1.0f, 0.5f} << 100 << 50;
        QTest::newRow("busy, then full") << QList<float>{-1.0f, 1.0f} << 100 << 100;
        // 0.125 is exact in binary, so the step is exactly 12.5 and shows the rounding rule: 13 is
        // expected, where plain truncation would give 12.
        QTest::newRow("a half step goes up") << QList<float>{0.125f} << 100 << 13;
        QTest::newRow("fraction, then busy again") << QList<float>{0.5f, -1.0f} << 0 << 0;
        QTest::newRow("busy, fraction, busy, fraction") << QList<float>{-1.0f, 0.25f, -1.0f, 0.75f} << 100 << 75;
        // Zero is a real fraction and not another way to say busy, so the maximum has to go back
        // to 100.
        QTest::newRow("start at zero") << QList<float>{-1.0f, 0.0f} << 100 << 0;
    }

    // Applies the steps in turn to one screen and checks the final state alone, so a row such as
    // busy, 0.25, busy, 0.75 shows that no earlier mode sticks.
    void progressSteps()
    {
        QFETCH(QList<float>, steps);
        QFETCH(int, maximum);
        QFETCH(int, value);
        LoadingScreen screen;
        for (float step : steps)
            screen.setProgress(step);
        auto* bar = screen.findChild<QProgressBar*>("progressBar");
        QCOMPARE(bar->maximum(), maximum);
        if (maximum != 0) // a busy bar has no value of its own
            QCOMPARE(bar->value(), value);
        QVERIFY(!bar->isTextVisible());
    }

    // An empty key gives an empty label. A key without an entry is shown as the key itself, as the
    // name in the off-screen row shows, while the arguments fill the %s of the description.
    void textsComeFromTheDictionary_data()
    {
        QTest::addColumn<QString>("nameKey");
        QTest::addColumn<QString>("descriptionKey");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("a test without description")
            << "TestTitle-cl_fft" << "" << QStringList() << "Ocean surface (FFT)" << "";
        QTest::newRow("an off-screen variant") << "TestTitle-cl_fft_off" << "TestLoading"
                                               << QStringList{"Ocean surface (FFT)"} << "TestTitle-cl_fft_off"
                                               << "Off-screen variant of Ocean surface (FFT)";
        // Dictionary texts are shown as they are, never as markup.
        QTest::newRow("markup in a text") << "<b>bold</b>" << "" << QStringList() << "<b>bold</b>" << "";
    }

    void textsComeFromTheDictionary()
    {
        QFETCH(QString, nameKey);
        QFETCH(QString, descriptionKey);
        QFETCH(QStringList, arguments);
        QFETCH(QString, name);
        QFETCH(QString, description);
        LoadingScreen screen;
        screen.setTestName(nameKey);
        screen.setDescription(descriptionKey, arguments);
        auto* nameLabel = screen.findChild<QLabel*>("testNameLabel");
        auto* descriptionLabel = screen.findChild<QLabel*>("descriptionLabel");
        QCOMPARE(nameLabel->text(), name);
        QCOMPARE(descriptionLabel->text(), description);
        // text() returns the string as it was set, tags included, even if the label would render
        // them. The format is what decides that "<b>" appears as characters on the screen.
        QCOMPARE(nameLabel->textFormat(), Qt::PlainText);
        QCOMPARE(descriptionLabel->textFormat(), Qt::PlainText);
        QCOMPARE(screen.findChild<QLabel*>("loadingTextLabel")->text(), QString("is now loading"));
    }

    // What the test does outside its measured run goes below the description line; after the
    // run the screen no longer says that the test is loading.
    void statusFollowsTheDescription_data()
    {
        QTest::addColumn<QString>("descriptionKey");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("statusKey");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QString>("description");
        QTest::newRow("no status") << "" << QStringList() << "" << true << "";
        QTest::newRow("preparing, no description")
            << "" << QStringList() << "TestPreparing" << true << "Checking the device and warming it up...";
        QTest::newRow("checking after the run")
            << "" << QStringList() << "TestChecking" << false << "Checking the results...";
        // With both texts present, a single line break joins them. The rows above show that a lone
        // status gets no break in front of it.
        QTest::newRow("checking an off-screen variant")
            << "TestLoading" << QStringList{"Ocean surface (FFT)"} << "TestChecking" << false
            << "Off-screen variant of Ocean surface (FFT)\nChecking the results...";
    }

    void statusFollowsTheDescription()
    {
        QFETCH(QString, descriptionKey);
        QFETCH(QStringList, arguments);
        QFETCH(QString, statusKey);
        QFETCH(bool, loading);
        QFETCH(QString, description);
        LoadingScreen screen;
        screen.setTestName("TestTitle-cl_fft");
        // Either order: a status set before the description stays below it.
        screen.setStatus(statusKey, loading);
        screen.setDescription(descriptionKey, arguments);
        // isVisible() is false for any child of a window that is not shown, so the checks on
        // loadingTextLabel need the screen to be up first.
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QCOMPARE(screen.findChild<QLabel*>("descriptionLabel")->text(), description);
        QCOMPARE(screen.statusKey(), statusKey);
        QCOMPARE(screen.findChild<QLabel*>("loadingTextLabel")->isVisible(), loading);
        // Back to loading: the words return.
        screen.setStatus(QString());
        // Clearing the status has to remove the line break too, so the label must equal the bare
        // translation of the description.
        QCOMPARE(screen.findChild<QLabel*>("descriptionLabel")->text(), QtUI::translate(descriptionKey, arguments));
        QVERIFY(screen.findChild<QLabel*>("loadingTextLabel")->isVisible());
    }

    // The picture keeps its proportions on every screen: it covers the screen, and what does
    // not fit is cut evenly from two sides; a point of the screen shows the picture's own point.
    void pictureKeepsItsProportions_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("full HD") << QSize(1920, 1080);
        QTest::newRow("portrait full HD") << QSize(1080, 1920);
        QTest::newRow("800 x 600") << QSize(800, 600);
        QTest::newRow("ultra wide") << QSize(2560, 1080);
    }

    void pictureKeepsItsProportions()
    {
        QFETCH(QSize, screen);
        LoadingScreen loading;
        loading.setTestId("cl_fluid_4k");
        loading.resize(screen);
        loading.show();
        QVERIFY(QTest::qWaitForWindowExposed(&loading));
        // The window system may apply the size later than the call, so this waits for it before
        // any geometry is read.
        QTRY_COMPARE(loading.size(), screen);
        const QImage source = QImage(":/" + loading.pictureFile()).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!source.isNull());
        auto* content = loading.findChild<QWidget*>("contentWidget");
        // The rectangle is in the coordinates of contentWidget. Where the picture is larger than
        // the widget, left or top is negative by the amount that is cut off.
        const QRect placed = loading.pictureRect();
        QVERIFY(placed.contains(content->rect()));
        // Covering alone would also allow a picture that is far too large. One side must fit
        // exactly, which makes this the smallest size that still covers the widget.
        QVERIFY(placed.width() == content->width() || placed.height() == content->height());
        // Compares the two aspect ratios by cross multiplication, without a division. A side that
        // is one pixel off through rounding changes the result by one source width or height, and
        // that much is allowed.
        QVERIFY(qAbs(placed.width() * source.height() - placed.height() * source.width())
                <= qMax(source.width(), source.height()));
        QCOMPARE(placed.left(), (content->width() - placed.width()) / 2);
        QCOMPARE(placed.top(), (content->height() - placed.height()) / 2);

        // What the screen shows above the white band, against the picture's own points there.
        const QImage shown = content->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The grid below is spread over the height above this panel, so none of its points falls
        // on the white band.
        const int above = loading.findChild<QWidget*>("infoPanel")->y();
        const double scale = double(placed.width()) / source.width();
        int compared = 0;
        for (double fx : {0.05, 0.2, 0.35, 0.5, 0.65, 0.8, 0.95}) {
            for (double fy : {0.1, 0.3, 0.5, 0.7, 0.9}) {
                const QPoint at(int(fx * content->width()), int(fy * above));
                // Goes back from a screen point to the picture's own point. With a left edge of
                // -200 and a scale of 0.5, the screen's x = 100 comes from (100 + 200) / 0.5 = 600
                // in the picture.
                const QPointF from((at.x() - placed.left()) / scale, (at.y() - placed.top()) / scale);
                // The mean colour of a small patch around each point: the picture's detail is
                // finer than what smoothing keeps in place.
                const QColor a = meanColour(shown, QPointF(at) * shown.devicePixelRatio(), 6.0 * scale * shown.devicePixelRatio());
                // Both patches show the same area: 6 picture pixels here match 6 x scale widget
                // pixels above, multiplied by the pixel ratio because the grabbed image is in
                // device pixels.
                const QColor b = meanColour(source, from, 6.0);
                const int difference =
                    qMax(qAbs(a.red() - b.red()), qMax(qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())));
                QVERIFY2(difference <= 24, qPrintable(QString("at %1,%2 the screen shows %3, the picture %4 at %5,%6")
                                                          .arg(at.x()).arg(at.y()).arg(a.name(), b.name())
                                                          .arg(from.x()).arg(from.y())));
                ++compared;
            }
        }
        // Seven columns by five rows. The count proves that the loops really compared every point.
        QCOMPARE(compared, 35);
    }

    // A label given less room than its minimum size hint would cut off its text or logo, so each
    // one is measured against its own hint after the layout has run.
    void bandFitsTheScreen()
    {
        // On a full-HD screen nothing of the white band is squeezed below what it needs.
        LoadingScreen screen;
        screen.setTestId("cl_fft");
        screen.setTestName("TestTitle-cl_fft");
        screen.setDescription("TestLoading", {"Ocean surface (FFT)"});
        screen.resize(1920, 1080);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        for (const char* name : {"testNameLabel", "loadingTextLabel", "logoLabel", "descriptionLabel"}) {
            auto* label = screen.findChild<QLabel*>(name);
            QVERIFY2(label->isVisible(), name);
            QVERIFY2(label->width() >= label->minimumSizeHint().width(), name);
            QVERIFY2(label->height() >= label->minimumSizeHint().height(), name);
        }
        QCOMPARE(screen.findChild<QWidget*>("textPanel")->height(), 150);
        QCOMPARE(screen.findChild<QProgressBar*>("progressBar")->height(), 8);
    }
};

QTEST_MAIN(TestLoadingScreen)
#include "tst_loadingscreen.moc"
