// workloadrun --plugins DIR --descriptors DIR --data DIR [--seconds S] [--config N]
//             [--factory NAME] [--raw KEY=NUMBER]... [--shots DIR]
//             [--compare FILE --device-name NAME --device-image PATH] TEST_ID...
// Runs each test under an X server as the benchmark page does and prints one line per test:
// the test id, then its result JSON in compact form. With --compare, adds the device and the
// scores of its OK results to that compare XML (made when missing). Exit code 1 when a test
// did not end with OK items only.

#include "workloadrun.h"

#include "tfw/preload.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// How the comparison data names the built-in tests.
QString testName(const QString& id)
{
    static const QHash<QString, QString> names{
        {"cl_facedetect", "Face detection"}, {"cl_opticalflow_tvl1", "TV-L1 optical flow"},
        {"cl_fluid_64k", "Particle simulation"}, {"cl_fft", "Ocean surface"},
        {"cl_raytrace_scene", "Ray-traced scene"}, {"cl_video_proc", "Video composition"},
        {"cl_bitcoin", "Bitcoin mining"}};
    // An id without an entry serves as its own name.
    return names.value(id, id);
}

// The compare XML: <compare><data><tests>...</tests><devices>...</devices></data></compare>.
class CompareXml
{
public:
    // Opens an existing file or builds an empty skeleton in memory; nothing reaches the disk
    // before save(). Returns false when the file cannot be read or parsed, or lacks the two lists.
    bool load(const QString& file)
    {
        m_file = file;
        QFile f(file);
        if (f.exists()) {
            if (!f.open(QIODevice::ReadOnly) || !m_doc.setContent(&f))
                return false;
        } else {
            m_doc.appendChild(m_doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
            m_doc.appendChild(m_doc.createComment(
                " Demo comparison data: this project's own workloads measured on PoCL's CPU device at each "
                "thread count (tools/workloaddata/make-compare.sh). "));
            QDomElement root = m_doc.createElement("compare");
            QDomElement data = m_doc.createElement("data");
            data.appendChild(m_doc.createElement("tests"));
            data.appendChild(m_doc.createElement("devices"));
            root.appendChild(data);
            m_doc.appendChild(root);
        }
        // Found by position, not by tag name: the first element inside the root's first element,
        // then its next sibling. Comments in between do no harm. Both are handles into m_doc, so
        // appending to them changes the document that save() writes.
        m_tests = m_doc.documentElement().firstChildElement().firstChildElement();
        m_devices = m_tests.nextSiblingElement();
        return !m_tests.isNull() && !m_devices.isNull();
    }

    // Appends a new entry without looking for one of the same name, so a second run into the same
    // file adds a second device. The returned handle is what addResult() fills.
    QDomElement addDevice(const QString& name, const QString& gpu, const QString& image)
    {
        QDomElement d = m_doc.createElement("device");
        d.setAttribute("name", name);
        d.setAttribute("os", QSysInfo::prettyProductName());
        d.setAttribute("gpu", gpu);
        d.setAttribute("architecture", QSysInfo::currentCpuArchitecture());
        d.setAttribute("image", image);
        m_devices.appendChild(d);
        return d;
    }

    // Lists the test on its first appearance, with this item's unit as the metric; a later result
    // under the same id leaves that entry alone. The result itself goes under the device.
    void addResult(QDomElement& device, const QString& id, const tfw::ResultItem& item)
    {
        bool known = false;
        for (QDomElement t = m_tests.firstChildElement(); !t.isNull(); t = t.nextSiblingElement())
            known = known || t.attribute("string_id") == id;
        if (!known) {
            QDomElement t = m_doc.createElement("test");
            t.setAttribute("string_id", id);
            t.setAttribute("subresult_id", "0");
            t.setAttribute("name", testName(id));
            t.setAttribute("metric", QString::fromStdString(item.unit));
            m_tests.appendChild(t);
        }
        QDomElement r = m_doc.createElement("result");
        r.setAttribute("test", id);
        r.setAttribute("subresult_id", "0");
        // Fixed notation with one decimal, so 12.34 becomes "12.3".
        r.setAttribute("value", QString::number(item.score, 'f', 1));
        // The frame rate the test reported, as this device's own rows show it.
        r.setAttribute("fps", QString::number(item.gfx_result.fps > 0 ? item.gfx_result.fps : 0.0, 'f', 1));
        device.appendChild(r);
    }

    // Rewrites the whole file, indented by two spaces. Opening it drops the old content first, so
    // the document must be complete by now.
    bool save()
    {
        QFile f(m_file);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(m_doc.toByteArray(2)) > 0;
    }

private:
    QString m_file;
    QDomDocument m_doc;
    QDomElement m_tests, m_devices;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption plugins("plugins", "Plug-in folder.", "dir");
    const QCommandLineOption descriptors("descriptors", "Descriptor folder.", "dir");
    const QCommandLineOption data("data", "Data folder (one folder per data prefix).", "dir");
    const QCommandLineOption seconds("seconds", "Measured seconds per test (default: the descriptor's).", "s");
    const QCommandLineOption config("config", "Device configuration index.", "n", "0");
    const QCommandLineOption shots("shots", "Folder for a picture of each test's surface.", "dir");
    const QCommandLineOption size("size", "Surface size.", "WxH", "1280x720");
    const QCommandLineOption compare("compare", "Compare XML to add the device's results to.", "file");
    const QCommandLineOption deviceName("device-name", "Name of the device in the compare XML.", "name");
    const QCommandLineOption deviceImage("device-image", "Picture of the device in the compare XML.", "path",
                                         "/devices/device_00.png");
    const QCommandLineOption factory("factory", "Factory to run the tests' descriptors with (a test fixture's).",
                                     "name");
    const QCommandLineOption raw("raw", "A number for the descriptors' raw_config (repeatable).", "key=number");
    parser.addOptions({plugins, descriptors, data, seconds, config, factory, raw, shots, size, compare,
                       deviceName, deviceImage});
    parser.addPositionalArgument("tests", "Test ids.");
    // Handles --help and unknown options itself by ending the program, so the code below sees
    // known options only.
    parser.process(app);
    // showHelp() does not return; it ends the program with code 2. From here on the three folders
    // and at least one test id are given.
    if (!parser.isSet(plugins) || !parser.isSet(descriptors) || !parser.isSet(data) || parser.positionalArguments().isEmpty())
        parser.showHelp(2);

    preloadTestLibraries(parser.value(plugins));
    // Shared by the tests of this run and deleted with its content when main() returns, so nothing
    // meant to last may go there.
    QTemporaryDir output;
    wlhost::RunOptions options;
    // "1280x720" splits into 1280 and 720. A part that is missing or no number becomes 0.
    const QStringList wh = parser.value(size).split('x');
    options.size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
    CompareXml xml;
    // Stays null until the first fully OK test, which also tells the end of main() whether there
    // is anything to save.
    QDomElement device;
    // Loaded before the first test, so an unusable file is reported before time goes into
    // measuring.
    if (parser.isSet(compare) && !xml.load(parser.value(compare))) {
        std::fprintf(stderr, "workloadrun: %s is not a compare XML\n", qPrintable(parser.value(compare)));
        return 2;
    }
    // Turns to 1 at the first failing test and never back to 0, while the remaining tests still
    // run. Bad input or an unwritable file returns 2 at once.
    int status = 0;
    for (const QString& id : parser.positionalArguments()) {
        // Loaded afresh for each id, so the overrides below start from the file's own values.
        tfw::Descriptor d;
        QString why;
        if (!wlhost::loadDescriptor(QDir(parser.value(descriptors)).filePath(id + ".json"), d, &why)) {
            std::fprintf(stderr, "workloadrun: %s\n", qPrintable(why));
            return 2;
        }
        if (parser.isSet(seconds))
            wlhost::setRawConfig(d, "seconds", parser.value(seconds).toDouble());
        // The key ends at the first "=" and the rest must be one number: "seed=7" gives 7, while
        // "a=1=2" leaves "1=2" and is refused.
        for (const QString& member : parser.values(raw)) {
            bool number = false;
            const double value = member.section('=', 1).toDouble(&number);
            if (!member.contains('=') || !number) {
                std::fprintf(stderr, "workloadrun: --raw %s is not KEY=NUMBER\n", qPrintable(member));
                return 2;
            }
            wlhost::setRawConfig(d, member.section('=', 0, 0).toUtf8().constData(), value);
        }
        if (parser.isSet(factory))
            d.factory_method = parser.value(factory).toStdString();
        // Comes after the overrides, as it takes the descriptor with them. The surface size is the
        // one also passed to runTest() in the options, so the two agree.
        d = wlhost::completeDescriptor(d, parser.value(data), output.path(), parser.value(config).toInt(),
                                       options.size);
        const wlhost::RunOutcome run = wlhost::runTest(d, options);
        // A run with a problem prints to stderr alone and gets no line on stdout.
        if (!run.problem.isEmpty()) {
            std::fprintf(stderr, "workloadrun: %s: %s\n", qPrintable(id), qPrintable(run.problem));
            status = 1;
            continue;
        }
        if (parser.isSet(shots) && !run.shot.isNull())
            run.shot.save(QDir(parser.value(shots)).filePath(id + ".png"));
        // An empty result list counts as a failure. That also makes results[0] below valid, since
        // it is read only when ok is true.
        bool ok = !run.result.results.empty();
        for (const tfw::ResultItem& item : run.result.results)
            ok = ok && item.status == tfw::OK;
        status = ok ? status : 1;
        std::printf("%s %s\n", qPrintable(id), run.result.toJsonString(1).c_str());
        // Output to a pipe is buffered, so this hands over each line before the next test starts,
        // even if that one ends the process.
        std::fflush(stdout);
        if (parser.isSet(compare) && ok) {
            // Created on demand, because the device's own name is known only from a result.
            if (device.isNull())
                device = xml.addDevice(parser.value(deviceName),
                                       QString::fromStdString(run.result.results[0].compute_result.device_name),
                                       parser.value(deviceImage));
            // Stores the first item alone, under subresult 0; further items count towards ok but
            // are not written.
            xml.addResult(device, id, run.result.results[0]);
        }
    }
    // Written once, after the last test. Without an OK test the file is neither created nor
    // changed, and the early returns above leave it alone as well.
    if (parser.isSet(compare) && !device.isNull() && !xml.save()) {
        std::fprintf(stderr, "workloadrun: %s cannot be written\n", qPrintable(parser.value(compare)));
        return 2;
    }
    return status;
}
