/*
 * Exercises the compare row and the duel row as real widgets and judges them by what a user would
 * see: label texts, hidden labels, bar pixels, arrow styles and the pictures shown. Most checks
 * are table driven, so a data function supplies the rows and the function of the same name builds
 * a widget for each, reads its labels by object name and compares. The number of digits is a
 * static setting of each widget class, so a test that changes it saves the old value and puts it
 * back. Rows made without a parent are deleted by the test, while those placed in a column go with
 * it.
 */
#include "scoretext.h"
#include "comparewidget.h"
#include "duelwidget.h"
#include "resourcehandler.h"
#include "scorecases.h"
#include "shownlabel.h"

#include <QBuffer>
#include <QImageReader>
#include <QBoxLayout>
#include <QVBoxLayout>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

namespace {

// Finds a label by its object name anywhere below the row. A missing name ends the whole test
// program through qFatal, so callers use the result without a null check, and renaming a label in
// the widget shows up here at once.
QLabel* label(QWidget* row, const QString& name)
{
    auto* found = row->findChild<QLabel*>(name);
    if (!found)
        qFatal("no label %s", qPrintable(name));
    return found;
}

// Pixels of the bar colour along a line above the labels, counted from the left edge up to the
// row's right border lines.
int paintedBarWidth(CompareWidget* row)
{
    // Grabbing renders the row into an image even when it was never shown. The count is in image
    // pixels, which match widget pixels at a device pixel ratio of 1.
    const QImage image = row->grab().toImage();
    const QColor bar(row->property("barColor").toString());
    int width = 0;
    // The scan stops two columns before the right edge, where the border is drawn, so a bar that
    // fills an 800 pixel row counts as 798. It also stops at the first pixel of another colour, so
    // a gap in the bar would shorten the result.
    while (width < image.width() - 2 && image.pixelColor(width, 2) == bar)
        ++width;
    return width;
}

using testsupport::misplaced;

// A column of the given width, as a list holds its rows.
struct Column
{
    // The fixed width forces the layout to squeeze a row into exactly this space, and the zero
    // margins give the row all of it. A row created with the widget as its parent is destroyed
    // together with the column, so tests that use one must not delete the row themselves.
    explicit Column(int width)
    {
        widget.setFixedSize(width, 200);
        layout = new QVBoxLayout(&widget);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    QWidget widget;
    QVBoxLayout* layout;
};

// The scores of the shared table at the digits after the point of each kind of row.
void scoreRows(const QList<int>& decimals)
{
    QTest::addColumn<double>("score");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fpsText");
    for (const testsupport::ScoreCase& c : testsupport::scoreCases()) {
        for (int d : decimals) {
            // Three digits and one digit have their own expected text; any other number takes the
            // whole part, so a new digit count needs a new branch here and a new field in the
            // shared table.
            const QString text = d == 3 ? c.threeDecimals : d == 1 ? c.oneDecimal : c.wholePart;
            // The frame rate text has one decimal whatever d is, because the tests pass the score
            // as the frame rate too and that label keeps its own precision. A case without a score
            // expects an empty text, not "(N/A FPS)".
            QTest::addRow("%s, %d decimals", c.name, d)
                << c.score << d << text << (c.none() ? QString() : "(" + c.oneDecimal + " FPS)");
        }
    }
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

// Qt Test runs each private slot as a test, initTestCase once before the others, and takes the
// rows for a slot from the slot named the same with "_data" added. The two names of a pair must
// therefore change together.
class TestCompareWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
        // The English dictionary and the built-in pictures.
        QtUI::ResourceHandler::instance();
    }

    void barWidthInPixels_data()
    {
        QTest::addColumn<double>("score");
        QTest::addColumn<double>("maxScore");
        QTest::addColumn<int>("rowWidth");
        QTest::addColumn<int>("bar");
        // The bar is score / maxScore of the row's width: 500 / 2000 is 0.25, and 0.25 of 800 is
        // 200 pixels.
        QTest::newRow("a quarter of 800") << 500.0 << 2000.0 << 800 << 200;
        // 800 / 3 is 266.67, so cutting off the fraction instead of rounding would give 266 and
        // fail.
        QTest::newRow("rounded to the pixel") << 1.0 << 3.0 << 800 << 267;
        QTest::newRow("the best score fills the row") << 2000.0 << 2000.0 << 600 << 600;
        QTest::newRow("no score") << -1.0 << 2000.0 << 800 << 0;
        QTest::newRow("score 0") << 0.0 << 2000.0 << 800 << 0;
        // A best score of 0 would mean a division by zero; the expected answer is an empty bar,
        // not a full one.
        QTest::newRow("best score 0") << 500.0 << 0.0 << 800 << 0;
        // The quotient here is 5, which is clamped to 1, so the bar ends at the row's edge instead
        // of at 4000 pixels.
        QTest::newRow("best score below the score") << 500.0 << 100.0 << 800 << 800;
        // Infinity divided by infinity is not a number, and comparisons with NaN are false, so
        // these last rows catch a clamp that lets an undefined ratio through to the pixel
        // calculation.
        QTest::newRow("infinite score") << kInf << kInf << 800 << 0;
        QTest::newRow("undefined score") << kNaN << 2000.0 << 800 << 0;
        QTest::newRow("undefined best score") << 500.0 << kNaN << 800 << 0;
    }

    void barWidthInPixels()
    {
        QFETCH(double, score);
        QFETCH(double, maxScore);
        QFETCH(int, rowWidth);
        QFETCH(int, bar);
        CompareWidget* row = CompareWidget::create("Model 12", "Vendor", score, maxScore, 10.0, "fps", QString(), nullptr);
        row->resize(rowWidth, 75);
        row->show();
        QVERIFY(QTest::qWaitForWindowExposed(row));
        QCOMPARE(row->barWidth(), bar);
        QVERIFY(row->ratio() >= 0.0 && row->ratio() <= 1.0);
        // The reported width alone would not show a bar that is painted wrongly, so the pixels are
        // counted as well. The smaller value is taken because the count cannot reach the two
        // border columns: 600 reported is 598 counted.
        QCOMPARE(paintedBarWidth(row), qMin(bar, rowWidth - 2));

        // A new best score changes the bar at the next paint.
        row->setMaxScore(QtUI::isScore(score) ? score * 2 : 1.0);
        row->update();
        // The new best score is twice the score, so the ratio is one half whatever the score was:
        // 500 against 1000 gives 400 of 800 pixels. Without a usable score the bar stays at 0 even
        // though the best score is now a valid 1.0.
        QCOMPARE(row->barWidth(), QtUI::isScore(score) ? qRound(rowWidth * 0.5) : 0);
        delete row;
    }

    void scoreTexts_data()
    {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("score");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("scoreText");
        QTest::addColumn<QString>("fpsText");
        QTest::newRow("one decimal") << 1 << 1234.56 << 60.06 << "1234.6" << "(60.1 FPS)";
        QTest::newRow("three decimals") << 3 << 1234.56 << -1.0 << "1234.560" << "";
        // With no digits the fraction is cut off, not rounded: 1234.9 shows as 1234, whereas one
        // decimal rounds 1234.56 up to 1234.6.
        QTest::newRow("integer part") << 0 << 1234.9 << 0.0 << "1234" << "";
        // Score and frame rate are judged separately, so a row without a score can still show its
        // frame rate.
        QTest::newRow("no score") << 1 << -1.0 << 30.0 << "N/A" << "(30.0 FPS)";
        QTest::newRow("score 0") << 3 << 0.0 << -1.0 << "N/A" << "";
        QTest::newRow("infinite") << 3 << kInf << kInf << "N/A" << "";
    }

    void scoreTexts()
    {
        QFETCH(int, decimals);
        QFETCH(double, score);
        QFETCH(double, fps);
        QFETCH(QString, scoreText);
        QFETCH(QString, fpsText);
        const int before = CompareWidget::decimals();
        CompareWidget::setDecimals(decimals);
        CompareWidget* row = CompareWidget::create("Model", "Vendor", score, 2000.0, fps, "points", QString(), nullptr);
        // The digits are put back before the first comparison, since a failed QCOMPARE leaves the
        // function at once and would otherwise hand this row's setting to later tests. The texts
        // checked below must therefore already have been made with the digits in force at
        // creation.
        CompareWidget::setDecimals(before);
        QCOMPARE(label(row, "scoreLabel")->text(), scoreText);
        QCOMPARE(label(row, "fpsLabel")->text(), fpsText);
        QCOMPARE(label(row, "fpsLabel")->isHidden(), fpsText.isEmpty());
        // A unit only beside a score.
        QCOMPARE(label(row, "metricLabel")->text(), QString("points"));
        // The unit's text is set in either case and only its visibility depends on the score,
        // which is why text and hidden state are checked apart.
        QCOMPARE(label(row, "metricLabel")->isHidden(), scoreText == "N/A");
        delete row;
    }

    // Every score fits the row beside its unit and the arrow; no score shows as none.
    void scoresOfEverySize_data() { scoreRows({3, 1, 0}); }

    void scoresOfEverySize()
    {
        QFETCH(double, score);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QFETCH(QString, fpsText);
        const int before = CompareWidget::decimals();
        CompareWidget::setDecimals(decimals);
        // As wide as a ranking row of the smallest main window, and narrower.
        for (int width : {826, 480}) {
            Column column(width);
            // The score is also the best score, so the labels are tested over a full bar; 1.0
            // stands in where there is no score. It is the frame rate as well, which makes both
            // texts grow long together, the hardest case for fitting them in.
            CompareWidget* row = CompareWidget::create("Model 12", "Vendor", score, QtUI::isScore(score) ? score : 1.0,
                                                       score, "MHash/s", QString(), &column.widget);
            column.layout->addWidget(row);
            column.widget.show();
            QVERIFY(QTest::qWaitForWindowExposed(&column.widget));
            QCOMPARE(label(row, "scoreLabel")->text(), text);
            QCOMPARE(label(row, "fpsLabel")->text(), fpsText);
            QCOMPARE(label(row, "metricLabel")->isHidden(), text == "N/A");
            // A unit keeps its whole text beside any score.
            QCOMPARE(label(row, "metricLabel")->text(), QString("MHash/s"));
            const QStringList labels{"scoreLabel", "metricLabel", "fpsLabel", "openArrowLabel"};
            // The layout may settle only after further events, so the check is repeated until no
            // label is misplaced or the time runs out. The message repeats the call so that it
            // names the labels still misplaced at the end.
            QTRY_VERIFY2(misplaced(row, &column.widget, labels).isEmpty(),
                         qPrintable(misplaced(row, &column.widget, labels)));
        }
        CompareWidget::setDecimals(before);
    }

    void ownRowAndDatabaseRows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("fullName");
        // A null manufacturer marks the user's own row, and its name is then looked up in the
        // dictionary: "YourDevice" becomes "Your device". A name without an entry, as in the next
        // case, is shown unchanged.
        QTest::newRow("own row, a dictionary key") << "YourDevice" << QString() << true << "Your device" << "";
        QTest::newRow("own row, a configuration name")
            << "Vendor: CPU" << QString() << true << "Vendor: CPU" << "";
        QTest::newRow("database name of four words") << "Model 12 X" << "Vendor" << false << "Model 12 X"
                                                     << "Vendor Model 12 X";
        QTest::newRow("database name of one word") << "" << "Vendor" << false << "" << "Vendor";
        // The manufacturer here is empty but not null, which is enough to make this a database
        // row. Testing with isEmpty instead of isNull in the widget would turn it into an own row.
        QTest::newRow("empty database name is no own row") << "" << QString::fromLatin1("") << false << "" << "";
        // The same key as in the first case, but from the database, where names are shown as they
        // stand and not translated.
        QTest::newRow("database name that is a dictionary key")
            << "YourDevice" << "Vendor" << false << "YourDevice" << "Vendor YourDevice";
        QTest::newRow("markup stays text") << "<b>Bold</b> <img src=x>" << "<i>Maker</i>" << false
                                           << "<b>Bold</b> <img src=x>" << "<i>Maker</i> <b>Bold</b> <img src=x>";
    }

    void ownRowAndDatabaseRows()
    {
        QFETCH(QString, name);
        QFETCH(QString, manufacturer);
        QFETCH(bool, own);
        QFETCH(QString, shownName);
        QFETCH(QString, fullName);
        CompareWidget* row = CompareWidget::create(name, manufacturer, 100.0, 200.0, -1.0, "fps", QString(), nullptr);
        QCOMPARE(row->isOwnDevice(), own);
        if (!own)
            QCOMPARE(row->fullName(), fullName);
        QCOMPARE(label(row, "deviceNameLabel")->text(), shownName);
        QCOMPARE(label(row, "manufacturerLabel")->isHidden(), own);
        QCOMPARE(label(row, "openArrowLabel")->isHidden(), own);
        if (!own)
            QCOMPARE(label(row, "manufacturerLabel")->text(), manufacturer);
        // An own row hides its manufacturer label, so its name is centred vertically; a database
        // row sets the name at the bottom of its space, above the manufacturer.
        QCOMPARE(label(row, "deviceNameLabel")->alignment(),
                 own ? Qt::Alignment(Qt::AlignVCenter) : Qt::Alignment(Qt::AlignLeft | Qt::AlignBottom));
        auto* panel = row->findChild<QWidget*>("descriptionPanel");
        QCOMPARE(panel->layout()->contentsMargins(), own ? QMargins(6, 6, 32, 6) : QMargins(6, 6, 6, 6));
        QCOMPARE(label(row, "deviceIconLabel")->styleSheet().contains("transparent"), own);
        for (const char* text : {"deviceNameLabel", "manufacturerLabel", "scoreLabel", "metricLabel", "fpsLabel"})
            QCOMPARE(label(row, text)->textFormat(), Qt::PlainText);

        // Localizing keeps the kind of row.
        row->localize();
        QCOMPARE(row->isOwnDevice(), own);
        // Translating again must start from the original name and keep to the kind of row;
        // otherwise a database device called "YourDevice" would turn into "Your device" at a
        // language change.
        QCOMPARE(label(row, "deviceNameLabel")->text(), shownName);
        delete row;
    }

    void ownRowBarColour()
    {
        CompareWidget* row = CompareWidget::create("YourDevice", QString(), 100.0, 200.0, -1.0, "", QString(), nullptr);
        row->setProperty("yourBarColor", "#ff0000");
        // The colour property is set after creation, so localize is called to make the row take it
        // up before it is painted.
        row->localize();
        row->resize(400, 75);
        const QImage image = row->grab().toImage();
        // With 100 of 200 points the bar covers half of 400 pixels and ends at 200, so x = 100
        // lies inside it and x = 300 on the background.
        QCOMPARE(image.pixelColor(100, 2), QColor("#ff0000"));
        QCOMPARE(image.pixelColor(300, 2), QColor(row->property("barBackgroundColor").toString()));
        delete row;
    }

    void clicks()
    {
        CompareWidget* row = CompareWidget::create("Model", "Vendor", 1.0, 1.0, 1.0, "", QString(), nullptr);
        row->resize(400, 75);
        row->show();
        QVERIFY(QTest::qWaitForWindowExposed(row));
        QSignalSpy clicked(row, &CompareWidget::clicked);
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(200, 30));
        QCOMPARE(clicked.count(), 1);
        QTest::mouseClick(row, Qt::RightButton, Qt::NoModifier, QPoint(200, 30));
        QCOMPARE(clicked.count(), 1);

        // Released after the pointer left the row: no click, and the next release alone is none.
        QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, QPoint(200, 30));
        // The event is sent directly, so the test does not depend on where the real pointer is.
        // Leaving must cancel the press: the first release then gives no click, and the second
        // shows that no press is remembered either.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(row, &leave);
        QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, QPoint(200, 30));
        QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, QPoint(200, 30));
        QCOMPARE(clicked.count(), 1);
        delete row;
    }

    void pictures()
    {
        QTemporaryDir dir;
        const QString wide = dir.filePath("wide.png");
        QImage image(200, 100, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        QVERIFY(image.save(wide));
        // The name ends in .png but the content is plain text, so the picture fails when it is
        // read, not when it is looked up.
        QFile text(dir.filePath("text.png"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        text.close();

        CompareWidget* row = CompareWidget::create("Model", "Vendor", 1.0, 1.0, 1.0, "", wide, nullptr);
        const qreal ratio = row->devicePixelRatioF();
        QCOMPARE(row->picturePath(), wide);
        QPixmap shown = label(row, "deviceIconLabel")->pixmap(Qt::ReturnByValue);
        QVERIFY(!shown.isNull());
        // The picture is scaled to a width of 62 with its proportions kept: 200 x 100 becomes 62 x
        // 31, times the device pixel ratio, so a ratio of 2 gives 124 x 62.
        QCOMPARE(shown.size(), QSize(qRound(62 * ratio), qRound(31 * ratio)));
        // A picture whose header declares 30000 x 30000 pixels is not decoded.
        QByteArray huge;
        {
            QBuffer buffer(&huge);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(image.save(&buffer, "JPEG"));
        }
        // The bytes FF C0 start the JPEG frame header that carries the picture's size. After the
        // marker come two bytes of length and one of precision, so the height begins at offset 5
        // and the width at offset 7.
        const int frame = huge.indexOf("\xff\xc0");
        QVERIFY(frame > 0);
        for (int i : {5, 7}) {
            // JPEG stores these numbers with the high byte first: 30000 is 0x7530, so 0x75 is
            // written and then 0x30.
            huge[frame + i] = char(30000 >> 8);
            huge[frame + i + 1] = char(30000 & 0xff);
        }
        QFile hugeFile(dir.filePath("huge.jpg"));
        QVERIFY(hugeFile.open(QIODevice::WriteOnly));
        hugeFile.write(huge);
        hugeFile.close();
        // Proves that the altered header is still readable and declares the large size; otherwise
        // the empty picture below might come merely from a damaged file.
        QCOMPARE(QImageReader(hugeFile.fileName()).size(), QSize(30000, 30000));
        // The row still shows the blue picture when the loop starts, so the first path also proves
        // that a failed load clears the old picture instead of leaving it.
        for (const QString& unreadable : {dir.filePath("missing.png"), text.fileName(), QString(), hugeFile.fileName()}) {
            row->setPicture(unreadable);
            shown = label(row, "deviceIconLabel")->pixmap(Qt::ReturnByValue);
            QVERIFY(shown.isNull());
        }
        delete row;
    }

    void duelIndicator_data()
    {
        QTest::addColumn<double>("yours");
        QTest::addColumn<double>("other");
        QTest::addColumn<QString>("left");  // picture property, or "" for a hidden arrow
        QTest::addColumn<QString>("leftText");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("rightText");
        // The larger score divided by the smaller decides: 1.04 still counts as equal and gives
        // two blue arrows without text, while 1.05 in a later row already names a winner.
        QTest::newRow("4 % apart counts as equal") << 100.0 << 104.0 << "blueArrowLeft" << "" << "blueArrowRight" << "";
        QTest::newRow("the same score") << 100.0 << 100.0 << "blueArrowLeft" << "" << "blueArrowRight" << "";
        QTest::newRow("5 % ahead is no longer equal") << 105.0 << 100.0 << "greenArrow" << "x1.05" << "blankArrow" << "";
        // The factor is the larger score over the smaller, so it is at least 1 on both sides:
        // being behind shows x1.06 on the red right arrow, not x0.94.
        QTest::newRow("6 % behind") << 100.0 << 106.0 << "blankArrow" << "" << "redArrow" << "x1.06";
        QTest::newRow("50 % ahead") << 150.0 << 100.0 << "greenArrow" << "x1.50" << "blankArrow" << "";
        QTest::newRow("almost twice the score") << 198.93 << 100.0 << "greenArrow" << "x1.99" << "blankArrow" << "";
        QTest::newRow("almost twice behind") << 100.0 << 198.0 << "blankArrow" << "" << "redArrow" << "x1.98";
        QTest::newRow("twice the score") << 200.0 << 100.0 << "greenArrow" << "x2.00" << "blankArrow" << "";
        QTest::newRow("factor ahead") << 250.0 << 100.0 << "greenArrow" << "x2.50" << "blankArrow" << "";
        QTest::newRow("factor behind") << 100.0 << 250.0 << "blankArrow" << "" << "redArrow" << "x2.50";
        QTest::newRow("just below a factor of a thousand") << 99999.0 << 100.0 << "greenArrow" << "x999.99" << "blankArrow" << "";
        // The format must be chosen by the rounded value: 999.996 is below a thousand, but two
        // decimals would make it x1000.00, one form too long, so x1000 is expected.
        QTest::newRow("a factor that rounds to a thousand") << 99999.6 << 100.0 << "greenArrow" << "x1000" << "blankArrow" << "";
        QTest::newRow("a factor of a thousand") << 100.0 << 100000.0 << "blankArrow" << "" << "redArrow" << "x1000";
        QTest::newRow("a factor of 1,499") << 149900.0 << 100.0 << "greenArrow" << "x1499" << "blankArrow" << "";
        QTest::newRow("a factor of 1,499.6") << 100.0 << 149960.0 << "blankArrow" << "" << "redArrow" << "x1500";
        QTest::newRow("just below a factor of a million") << 99999940.0 << 100.0 << "greenArrow" << "x999999" << "blankArrow" << "";
        // The same edge at a million: 999999.6 rounds to 1000000 and moves to the short exponent
        // form, while 999999.4 in the row before stays x999999.
        QTest::newRow("a factor that rounds to a million") << 99999960.0 << 100.0 << "greenArrow" << "x1.0e6" << "blankArrow" << "";
        QTest::newRow("a factor of 1.46 million") << 1.46e8 << 100.0 << "greenArrow" << "x1.5e6" << "blankArrow" << "";
        QTest::newRow("a huge factor") << 1e300 << 100.0 << "greenArrow" << "x1.0e298" << "blankArrow" << "";
        // 1e300 / 1e-300 exceeds the range of a double and becomes infinite; the text is then held
        // at the largest double, about 1.8e308, so no "inf" appears on the arrow.
        QTest::newRow("a factor past the largest double") << 1e-300 << 1e300 << "blankArrow" << "" << "redArrow" << "x1.8e308";
        QTest::newRow("no score of mine") << -1.0 << 100.0 << "" << "" << "" << "";
        QTest::newRow("no other score") << 100.0 << -1.0 << "" << "" << "" << "";
        QTest::newRow("my score 0") << 0.0 << 100.0 << "" << "" << "" << "";
        QTest::newRow("other score 0") << 100.0 << 0.0 << "" << "" << "" << "";
        QTest::newRow("infinite other score") << 100.0 << kInf << "" << "" << "" << "";
    }

    void duelIndicator()
    {
        QFETCH(double, yours);
        QFETCH(double, other);
        QFETCH(QString, left);
        QFETCH(QString, leftText);
        QFETCH(QString, right);
        QFETCH(QString, rightText);
        DuelWidget* row = DuelWidget::create("TabCompare", "cl_fft", yours, -1.0, other, -1.0, "fps", nullptr);
        QLabel* leftLabel = label(row, "indicatorLabelLeft");
        QLabel* rightLabel = label(row, "indicatorLabelRight");
        QCOMPARE(leftLabel->isHidden(), left.isEmpty());
        QCOMPARE(rightLabel->isHidden(), right.isEmpty());
        if (!left.isEmpty()) {
            // The expected style is built from the picture path that the row holds in the property
            // named by the table, so the test checks which arrow was chosen without fixing any
            // file name.
            QCOMPARE(leftLabel->styleSheet(), QString("QLabel#indicatorLabelLeft{ border-image: url(%1) stretch stretch 0 0 0 0; }")
                                                  .arg(row->property(qPrintable(left)).toString()));
            QCOMPARE(rightLabel->styleSheet(), QString("QLabel#indicatorLabelRight{ border-image: url(%1) stretch stretch 0 0 0 0; }")
                                                   .arg(row->property(qPrintable(right)).toString()));
            QCOMPARE(leftLabel->text(), leftText);
            QCOMPARE(rightLabel->text(), rightText);
            // The text lies on its arrow, in the font of the row's style.
            row->ensurePolished();
            for (QLabel* arrow : {leftLabel, rightLabel})
                QVERIFY(arrow->fontMetrics().horizontalAdvance(arrow->text()) <= arrow->contentsRect().width());
        }

        // Either side may change alone; the arrows follow.
        row->setOtherResult(yours, -1.0);
        // Both sides now hold the same score, so the arrows must turn blue, or disappear when that
        // score is none. This also brings back arrows that were hidden because the other side had
        // no score.
        QCOMPARE(leftLabel->isHidden(), !QtUI::isScore(yours));
        if (QtUI::isScore(yours))
            QVERIFY(leftLabel->styleSheet().contains(row->property("blueArrowLeft").toString()));
        delete row;
    }

    // Both sides of a duel row show every score within the row, its arrows' texts within the
    // arrows; no score shows as none.
    void duelScoresOfEverySize_data() { scoreRows({3, 0}); }

    void duelScoresOfEverySize()
    {
        QFETCH(double, score);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QFETCH(QString, fpsText);
        const int before = DuelWidget::decimals();
        DuelWidget::setDecimals(decimals);
        // The duel column of the smallest main window, beside its scroll bar.
        Column column(400);
        // The other side stays at 100 points and 30 FPS while your side runs through the table, so
        // the arrow's factor spans small and huge values and its text is tested for fit too.
        DuelWidget* row = DuelWidget::create("TabCompare", "cl_fft", score, score, 100.0, 30.0, "MHash/s", &column.widget);
        column.layout->addWidget(row);
        DuelWidget::setDecimals(before);
        column.widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column.widget));
        QCOMPARE(label(row, "yourScoreLabel")->text(), text);
        QCOMPARE(label(row, "yourFpsLabel")->text(), fpsText);
        QCOMPARE(label(row, "yourMetricLabel")->isHidden(), text == "N/A");
        // The fixed score of 100 follows the digits as well: "100.000" with three and "100" with
        // none.
        QCOMPARE(label(row, "otherScoreLabel")->text(), decimals ? QString("100.000") : QString("100"));
        QCOMPARE(label(row, "indicatorLabelLeft")->isHidden(), text == "N/A");
        const QStringList labels{"yourScoreLabel", "yourMetricLabel", "yourFpsLabel", "otherScoreLabel",
                                 "otherMetricLabel", "otherFpsLabel", "indicatorLabelLeft", "indicatorLabelRight"};
        QTRY_VERIFY2(misplaced(row, &column.widget, labels).isEmpty(), qPrintable(misplaced(row, &column.widget, labels)));
    }

    void duelSides_data()
    {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("score");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("scoreText");
        QTest::addColumn<QString>("fpsText");
        QTest::newRow("integer part") << 0 << 1234.9 << 60.06 << "1234" << "(60.1 FPS)";
        QTest::newRow("three decimals") << 3 << 1234.9 << 0.0 << "1234.900" << "";
        QTest::newRow("no score") << 3 << -1.0 << -1.0 << "N/A" << "";
        QTest::newRow("score 0") << 0 << 0.0 << 25.0 << "N/A" << "(25.0 FPS)";
    }

    void duelSides()
    {
        QFETCH(int, decimals);
        QFETCH(double, score);
        QFETCH(double, fps);
        QFETCH(QString, scoreText);
        QFETCH(QString, fpsText);
        const int before = DuelWidget::decimals();
        DuelWidget::setDecimals(decimals);
        DuelWidget* row = DuelWidget::create("TabCompare", "cl_fft", score, fps, -1.0, -1.0, "fps", nullptr);
        // The other side is created without a score and filled in afterwards, so one table checks
        // both ways of setting a side. The digits are put back only after this call, so both sides
        // are written under the same setting.
        row->setOtherResult(score, fps);
        DuelWidget::setDecimals(before);
        QCOMPARE(label(row, "testNameLabel")->text(), QString("Compare"));
        QVERIFY(label(row, "testIconLabel")->styleSheet().contains("url(:/cl_fft.png)"));
        for (const char* side : {"your", "other"}) {
            // The two sides use the same label names apart from this prefix, so "your" +
            // "ScoreLabel" and "other" + "ScoreLabel" pass through identical checks.
            const QString prefix = QLatin1String(side);
            QCOMPARE(label(row, prefix + "ScoreLabel")->text(), scoreText);
            QCOMPARE(label(row, prefix + "FpsLabel")->text(), fpsText);
            QCOMPARE(label(row, prefix + "FpsLabel")->isHidden(), fpsText.isEmpty());
            QCOMPARE(label(row, prefix + "MetricLabel")->text(), QString("fps"));
            QCOMPARE(label(row, prefix + "MetricLabel")->isHidden(), scoreText == "N/A");
        }
        // Plain text format keeps Qt from reading a name or unit that contains tags as rich text.
        // A label newly added to the duel row has to be listed here to be covered.
        for (const char* text : {"testNameLabel", "yourScoreLabel", "yourMetricLabel", "yourFpsLabel",
                                 "otherScoreLabel", "otherMetricLabel", "otherFpsLabel", "indicatorLabelLeft",
                                 "indicatorLabelRight"})
            QCOMPARE(label(row, text)->textFormat(), Qt::PlainText);
        delete row;
    }
};

// Supplies the main function with the application object that widgets need. The class declares
// Q_OBJECT in a source file, so its generated moc file has to be included after it, or the test
// does not link.
QTEST_MAIN(TestCompareWidget)
#include "tst_comparewidget.moc"
