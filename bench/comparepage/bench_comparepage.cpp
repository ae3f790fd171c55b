// Types a search into the compare page over a comparison database of 2,000 devices, one key at
// a time, and prints the time per keystroke (the new query, the rebuilt first page of rows with
// their pictures, and the events up to the next paint) beside the bare ranking query of the
// same texts, and their ratio. One frame is 16 ms.
//
//   bench_comparepage [devices]
#include "comparepage.h"
#include "databasemanager.h"
#include "resourcehandler.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Bounds both the image numbers in makeXml() and the files main() writes, so the two stay in step:
// device 23 refers to device_3.png.
const int kPictures = 20;
// Its 15 characters give 15 keystroke samples and 15 query samples a round, 75 of each over the
// kRounds rounds.
const char* const kTyped = "vendor1 model 1";
const int kRounds = 5;

QString makeXml(int devices)
{
    QString xml = "<compare><data><tests>"
                  "<test string_id=\"cl_facedetect\" subresult_id=\"0\" name=\"Face\" metric=\"fps\"/>"
                  "<test string_id=\"cl_fft\" subresult_id=\"0\" name=\"FFT\" metric=\"fps\"/>"
                  "</tests><devices>";
    for (int d = 0; d < devices; ++d) {
        // Each arg() fills the lowest-numbered marker left, so the calls must keep the order %1 to
        // %6. Device 8 becomes "Vendor1 Model 8 Edition" with device_8.png, 396.00 at 18 fps for
        // the first test and 138.00, without an fps, for the second.
        xml += QString("<device name=\"Vendor%1 Model %2 Edition\" image=\"/devices/device_%3.png\">"
                       "<result test=\"cl_facedetect\" value=\"%4\" fps=\"%5\"/>"
                       "<result test=\"cl_fft\" value=\"%6\"/></device>")
                   .arg(d % 7)
                   .arg(d)
                   .arg(d % kPictures)
                   .arg(100.0 + (d * 37) % 997, 0, 'f', 2)
                   .arg(10 + d % 50)
                   .arg(50.0 + (d * 11) % 313, 0, 'f', 2);
    }
    return xml + "</devices></data></compare>";
}

// Takes a copy, so sorting leaves the caller's samples in the order measured. The list must not be
// empty; an even count yields the upper of the two middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Everything the page and the database write goes to a folder of this run.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    // Has to be set before the QApplication is constructed, because Qt picks its platform plugin
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corventa"));
    QApplication::setOrganizationName(QStringLiteral("NorvaneLtd"));
    // Text that is not a number parses as 0 and is raised to 1, so at least one device is
    // generated.
    const int devices = argc > 1 ? std::max(1, atoi(argv[1])) : 2000;

    QtUI::ResourceHandler* handler = QtUI::ResourceHandler::instance();
    const QString pictures = handler->synchronizedPath() + "/image/device";
    QDir().mkpath(pictures);
    QImage picture(256, 256, QImage::Format_ARGB32);
    for (int p = 0; p < kPictures; ++p) {
        // Hues must stay below 360: the last picture has 19 * 17 = 323, and the step allows at
        // most 22 pictures.
        picture.fill(QColor::fromHsv(p * 17, 200, 200));
        picture.save(QString("%1/device_%2.png").arg(pictures).arg(p));
    }

    QtUI::DatabaseManager* db = QtUI::DatabaseManager::instance();
    // Both spies exist before the import starts, so neither signal can be missed, however early it
    // comes.
    QSignalSpy done(db, SIGNAL(databaseInitialized()));
    QSignalSpy failed(db, SIGNAL(databaseInitFailed()));
    db->initFromXml(makeXml(devices));
    // The wait runs the event loop and ends early only on success; a failure is noticed when the
    // 50 ms slice ends. There is no overall time limit.
    while (done.isEmpty() && failed.isEmpty())
        done.wait(50);
    if (!failed.isEmpty()) {
        std::fprintf(stderr, "import failed\n");
        return 1;
    }

    tfw::TestInfo face;
    face.test_id = "cl_facedetect";
    face.title = "TestTitle-cl_facedetect";
    face.group = "GroupTitle-computer_vision";
    tfw::TestInfo fft = face;
    fft.test_id = "cl_fft";
    fft.title = "TestTitle-cl_fft";

    std::vector<double> keystrokes;
    std::vector<double> queries;
    int rows = 0;
    {
        // The page lives only in this block, so it is destroyed before the database manager is
        // deleted at the end.
        QtUI::ComparePage page;
        page.resize(1280, 716);
        page.show();
        if (!QTest::qWaitForWindowExposed(&page)) {
            std::fprintf(stderr, "the page was not shown\n");
            return 1;
        }
        page.onTestListReceived({face, fft});
        // Handles what showing the page and setting its tests left queued, so that this work is
        // not counted in the first keystroke.
        QCoreApplication::processEvents();
        auto* search = page.findChild<QLineEdit*>("searchLineEdit");
        const QString typed = QString::fromLatin1(kTyped);

        for (int round = 0; round < kRounds; ++round) {
            search->clear();
            for (const QChar key : typed) {
                QElapsedTimer timer;
                timer.start();
                // The key event is delivered within this call; processEvents() then runs what it
                // queued, so both parts fall inside the measured time.
                QTest::keyClicks(search, QString(key));
                QCoreApplication::processEvents();
                keystrokes.push_back(timer.nsecsElapsed() / 1e6);
                rows = page.loadedRecordCount();
            }
            // Repeats the texts the field held after each key, such as "vendor1 " for i = 8, so
            // both sample lists cover the same searches.
            for (int i = 1; i <= typed.size(); ++i) {
                QElapsedTimer timer;
                timer.start();
                const int found = db->resultsByTest("cl_facedetect", 0, typed.left(i)).size();
                queries.push_back(timer.nsecsElapsed() / 1e6);
                if (found < 0)
                    return 1;
            }
        }
    }

    const double key = median(keystrokes);
    const double query = median(queries);
    std::printf("compare page search: %d devices, \"%s\" typed %d times, %d rows at the end\n", devices, kTyped,
                kRounds, rows);
    std::printf("  per keystroke (median)    %8.2f ms  (max %.2f ms; one frame: 16 ms)\n", key,
                *std::max_element(keystrokes.begin(), keystrokes.end()));
    std::printf("  bare query (median)       %8.2f ms\n", query);
    // A ratio of the two medians: 6 ms a keystroke over a 2 ms query prints 3.00.
    std::printf("  ratio keystroke / query   %8.2f\n", key / query);
    delete db;
    return 0;
}
