// The description panel: texts through the dictionary, screenshots through the picture table.
#include "descriptionwidget.h"

#include "builtinresources.h"
#include "dictionary.h"
#include "textfile.h"

#include <QtTest>

#include <QLabel>
#include <QPushButton>

namespace {

// The exact style sheet expected on the picture label. It is compared as a string, so a change of
// spacing in the widget's sheet has to be made here too. An empty name gives "url(:/)", which
// names no picture.
QString sheetNaming(const QString& picture)
{
    return QString("QLabel#testPictureLabel { border-image: url(:/%1) 0 0 0 0 stretch stretch; }")
        .arg(picture);
}

} // namespace

class TestDescriptionWidget : public QObject {
    Q_OBJECT

private:
    // Finds a label by its object name. The result is null when the form has no such label, and
    // the tests use it unchecked, so renaming one in the form breaks them.
    QLabel* label(DescriptionWidget& panel, const char* name)
    {
        return panel.findChild<QLabel*>(name);
    }
    // Renders the label as it would appear, so tests can compare what is seen and not only the
    // style sheet.
    QImage picture(DescriptionWidget& panel) { return label(panel, "testPictureLabel")->grab().toImage(); }

private slots:
    void initTestCase()
    {
        QtUI::registerBuiltinResources();
        QtUI::Dictionary::instance()->load("en", testsupport::readTextFile(WIDGETS_TEST_DATA "/widgets_strings_en.xml"));
        QtUI::Dictionary::instance()->load("hu", testsupport::readTextFile(WIDGETS_TEST_DATA "/widgets_strings_hu.xml"));
    }

    // Runs before each test and each data row. The dictionary is shared, so without this the
    // Hungarian set in one test would carry over into the next.
    void init() { QtUI::Dictionary::instance()->setLanguage("en_US"); }

    void newPanelShowsTheFormTexts()
    {
        // Nothing has been set on the panel yet, so the labels still hold the texts of the form.
        DescriptionWidget panel;
        QCOMPARE(panel.objectName(), QString("DescriptionWidget"));
        QCOMPARE(label(panel, "descriptionTitleLabel")->text(), QString("Test Name"));
        QCOMPARE(label(panel, "descriptionLabel")->text(), QString("Test description"));
        QCOMPARE(panel.findChild<QPushButton*>("descriptionCloseButton")->text(), QString("Close"));
        QCOMPARE(DescriptionWidget::pictureTable().value("cl_bitcoin"), QString("cl_bitcoin_shot.png"));
    }

    void textsComeFromTheDictionary()
    {
        DescriptionWidget panel;
        panel.setTitle("TestTitle-cl_fft");
        panel.setDescription("TestDescription-cl_fft", {"ocean"});
        QCOMPARE(label(panel, "descriptionTitleLabel")->text(), QString("Ocean surface"));
        QCOMPARE(label(panel, "descriptionLabel")->text(), QString("Simulates ocean waves."));

        // A language change followed by localize() changes only the Close button.
        QtUI::Dictionary::instance()->setLanguage("hu_HU");
        // Title and description keep the text they received when they were set, so a caller that
        // wants them in the new language has to set them again.
        panel.localize();
        QCOMPARE(panel.findChild<QPushButton*>("descriptionCloseButton")->text(), QString("Bezárás"));
        QCOMPARE(label(panel, "descriptionTitleLabel")->text(), QString("Ocean surface"));
        QCOMPARE(label(panel, "descriptionLabel")->text(), QString("Simulates ocean waves."));
    }

    // Several ids may share one screenshot, as the three fluid sizes do, and the file name cannot
    // always be formed from the id: "cl_opticalflow_tvl1" leads to "cl_tvl1_shot.png".
    void picturesFollowTheTable_data()
    {
        QTest::addColumn<QString>("testId");
        QTest::addColumn<QString>("picture");
        QTest::newRow("fluid 4k") << "cl_fluid_4k" << "cl_fluid_shot.png";
        QTest::newRow("fluid 32k") << "cl_fluid_32k" << "cl_fluid_shot.png";
        QTest::newRow("fluid 64k") << "cl_fluid_64k" << "cl_fluid_shot.png";
        QTest::newRow("optical flow") << "cl_opticalflow_tvl1" << "cl_tvl1_shot.png";
        QTest::newRow("gauss image") << "cl_gauss_img" << "cl_gauss_shot.png";
        QTest::newRow("face detection") << "cl_facedetect" << "cl_facedetect_shot.png";
    }

    void picturesFollowTheTable()
    {
        QFETCH(QString, testId);
        QFETCH(QString, picture);
        DescriptionWidget panel;
        panel.setPicture(testId.toStdString());
        QCOMPARE(label(panel, "testPictureLabel")->styleSheet(), sheetNaming(picture));
        // The sheet would match even if it named a picture that does not exist, so the picture is
        // loaded separately.
        QVERIFY(!QPixmap(":/" + picture).isNull());
    }

    void shownPictures()
    {
        DescriptionWidget panel;
        panel.show();
        // The grabs below are compared pixel by pixel, so the panel is shown first and all of them
        // are taken from the same laid-out window.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QImage logo = picture(panel);

        panel.setPicture("cl_fluid_4k");
        const QImage fluid = picture(panel);
        QVERIFY(fluid != logo);
        panel.setPicture("cl_fluid_64k");
        // Both fluid ids lead to the same file, so the rendering must be identical.
        QCOMPARE(picture(panel), fluid);
        panel.setPicture("cl_fft");
        QVERIFY(picture(panel) != fluid);

        // An empty id keeps the picture; an unknown one takes it away and joins the table.
        const QString fftSheet = label(panel, "testPictureLabel")->styleSheet();
        panel.setPicture("");
        QCOMPARE(label(panel, "testPictureLabel")->styleSheet(), fftSheet);
        // The table outlives the panel and is shared by all tests here, so this id must not be
        // used before this point. The check shows that it is the call below that adds it.
        QVERIFY(!DescriptionWidget::pictureTable().contains("gl_unknown"));
        panel.setPicture("gl_unknown");
        QCOMPARE(label(panel, "testPictureLabel")->styleSheet(), sheetNaming(""));
        QVERIFY(DescriptionWidget::pictureTable().contains("gl_unknown"));
        // A key that is absent also gives an empty string, which is why contains() is checked
        // first.
        QCOMPARE(DescriptionWidget::pictureTable().value("gl_unknown"), QString());
        const QImage none = picture(panel);
        QVERIFY(none != logo);
        // The centre and a point near the corner have the same colour when no picture is drawn.
        QCOMPARE(none.pixelColor(none.width() / 2, none.height() / 2),
                 none.pixelColor(1, 1)); // plain background
    }

    void closeOnlySignals()
    {
        DescriptionWidget panel;
        panel.setTitle("TestTitle-cl_fft");
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QSignalSpy closed(&panel, &DescriptionWidget::closeClicked);
        QTest::mouseClick(panel.findChild<QPushButton*>("descriptionCloseButton"), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
        // The panel does not hide itself; whoever receives closeClicked decides what happens to
        // it, and the title stays as it was.
        QVERIFY(panel.isVisible());
        QCOMPARE(label(panel, "descriptionTitleLabel")->text(), QString("Ocean surface"));
        // The hidden button on the left does nothing.
        QTest::mouseClick(panel.findChild<QPushButton*>("descriptionHiddenButton"), Qt::LeftButton);
        QCOMPARE(closed.count(), 1);
    }
};

QTEST_MAIN(TestDescriptionWidget)
#include "tst_descriptionwidget.moc"
