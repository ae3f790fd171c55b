/*
 * Gathers the machine description, publishes it and shows it as rows with a detail panel.
 * loadSystemInfo starts a loader; when it reports back, onDataCollected builds the rows and sends
 * out the description, device name and GL version. A later service answer is merged by
 * onSystemInfoUpdateReceived, which builds the rows again. The configurations have to arrive
 * through onConfigsReceived before that answer, since its names are taken only when the counts
 * match. Rows report clicks to onInfoClicked, and a timer refreshes the battery row while the page
 * is shown.
 */
#include "infopage.h"

#include "batterystatus.h"
#include "dictionary.h"
#include "infodetailwidget.h"
#include "infowidget.h"
#include "logger.h"
#include "resourcehandler.h"
#include "scrollablepanel.h"
#include "stepfailure.h"
#include "systeminfoloaderthread.h"
#include "ui_infopage.h"

#include "sysinfo/systeminfoformatter.h"
#include "tfw/threadstart.h"

#include <QCoreApplication>
#include <QMap>
#include <QScrollArea>
#include <QVariant>

#include <cmath>

namespace QtUI {

namespace {

// The static lives inside the function, so it is built on first use, and one value serves every
// page in the process.
CollectorSources& sourcesInUse()
{
    static CollectorSources sources;
    return sources;
}

constexpr char kCountKey[] = "api/cl/configuration_count";
constexpr int kBatteryRefreshMs = 5000;
constexpr int kFeaturesPerLine = 4;

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

void InfoPage::setCollectorSources(const CollectorSources& sources)
{
    sourcesInUse() = sources;
}

CollectorSources InfoPage::collectorSources()
{
    return sourcesInUse();
}

InfoPage::InfoPage(QWidget* parent)
    : QWidget(parent), ui(new Ui::InfoPage), batteryTimer(this)
{
    ui->setupUi(this);
    resourceHandler = ResourceHandler::instance();
    ui->detailPanel->hide();
    // With the details open, a window too narrow for both halves keeps each as wide as its rows
    // need and scrolls across, rather than cutting the texts of both.
    sidewaysArea = makeScrollableAcross(ui->mainWidget);
    connect(ui->detailCloseButton, &QPushButton::clicked, this, &InfoPage::onDetailCloseButtonClicked);
    batteryTimer.setObjectName(QStringLiteral("batteryTimer"));
    batteryTimer.setInterval(kBatteryRefreshMs);
    connect(&batteryTimer, &QTimer::timeout, this, &InfoPage::onTimeout);
    localize();
}

InfoPage::~InfoPage()
{
    // The loader writes this page's document; it must be done before the document goes.
    if (loader)
        loader->wait();
}

// Both result signals are connected as queued, so they are handled on the page's thread although
// the loader emits them from its own. The connections come before the start, or a quick collection
// could finish unheard.
void InfoPage::loadSystemInfo()
{
    loader = new SystemInfoLoaderThread(this, sourcesInUse());
    connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    connect(loader, &SystemInfoLoaderThread::dataCollected, this, &InfoPage::onDataCollected,
            Qt::QueuedConnection);
    connect(loader, &SystemInfoLoaderThread::wmiError, this, &InfoPage::wmiError,
            Qt::QueuedConnection);
    if (tfw::startThread(*loader))
        return;
    // The description is still needed (the start-up waits for it): it is collected here, and
    // its signals come queued as from the thread.
    Logger::log("[InfoPage]: No thread for the system information (the system could not create one); "
                "it is collected on this thread.",
                true);
    loader->collect();
    // No thread ran, so finished() will not come and the object is deleted by hand. The signals
    // already queued are held as events for the page and still arrive.
    delete loader.data();
}

void InfoPage::onDataCollected()
{
    // The start waits for this signal: a description that cannot be shown is logged, not waited on.
    const QString failure = stepFailure([this] { takeCollectedData(); });
    if (!failure.isEmpty())
        Logger::log("[InfoPage]: the system information could not be shown: " + failure.toStdString(), true);
    emit dataCollected();
}

void InfoPage::takeCollectedData()
{
    const std::string json = info.toJson(true);
    rebuildRows();

    const bool accepted = resourceHandler->isPrivacyAccepted();
    // Without the privacy acceptance the signal still goes out, but with an empty string, and the
    // device name further down is not sent at all. The GL version does not depend on the
    // acceptance.
    emit sendLocalSystemInfo(accepted ? json : std::string());

    std::string deviceName = info.getString("device/name");
    // A missing device name is replaced by one made of the renderer and the name field: "R" and
    // "N" give "#R#N".
    if (deviceName.empty())
        deviceName = "#" + info.getString("api/gl/features/GL_RENDERER") + "#" + info.getString("name");
    if (accepted)
        emit sendDeviceName(deviceName);

    // "4.6.0 <driver words>": the first and third characters are the version numbers.
    const QString version = QString::fromStdString(info.getString("api/gl/features/GL_VERSION"));
    // "4.6.0" yields "4" and "6", so 4 and 6 are sent. An empty or non-numeric start becomes 0 in
    // toInt, fails the test on major, and nothing is sent.
    const int major = version.mid(0, 1).toInt();
    const int minor = version.mid(2, 1).toInt();
    if (major >= 1 && major <= 9 && minor >= 0 && minor <= 9)
        emit sendMaxGL(major, minor);
}

void InfoPage::onSystemInfoUpdateReceived(const std::string& systemInfo)
{
    const QString failure = stepFailure([&] {
        // Merged into a copy first: a merge that fails half-way leaves the shown one whole.
        SystemInfo updated = info;
        updated.fromJson(systemInfo);
        info = std::move(updated);
        // Stays set from here on, so every later rebuild, even one after another collection, reads
        // the configuration names from the description again.
        updatedFromServer = true;
        Logger::log("[InfoPage]: system info\n" + info.toJson(true) + "\n", false);
        rebuildRows();
    });
    if (!failure.isEmpty())
        Logger::log("[InfoPage]: the service's system information could not be taken: " + failure.toStdString(), true);
}

void InfoPage::rebuildRows()
{
    if (updatedFromServer)
        takeServiceConfigs();
    buildRows();
}

void InfoPage::takeServiceConfigs()
{
    // The service may rename the configurations; only an answer for every one of them is taken.
    const int count = info.getInt(kCountKey);
    // Entries are matched by position alone, so 3 held configurations against a count of 2 means
    // none is renamed and nothing is sent. The caller still builds the rows.
    if (count != static_cast<int>(configList.size())) {
        Logger::log("[InfoPage]: DeviceStrings count is not equal.", true);
        return;
    }
    for (size_t i = 0; i < configList.size(); ++i) {
        const int index = static_cast<int>(i);
        configList[i].name = info.getString(indexedKey("api/cl/configurations", index, "name"));
        configList[i].type = info.getString(indexedKey("api/cl/configurations", index, "type"));
    }
    emit sendUpdatedConfigs(configList);
}

void InfoPage::buildRows()
{
    // Both pointers name rows of the list being cleared. They are reset first so that neither the
    // timer nor the next click works with an old row; that click then fills the details anew.
    batteryRow = nullptr;
    lastClickedRow = nullptr;
    ui->systemInfoScrollWidget->clear();

    for (const InfoItem& item : SystemInfoFormatter(info).infoItems()) {
        const QString title = fromStd(item.title());
        const QString major = fromStd(item.major());
        const QString minor = fromStd(item.minor());
        // A features row may come without texts, so it is exempt from the rule that drops rows
        // with nothing to show.
        const bool features = title.contains(QLatin1String("Features"));
        if (major.isEmpty() && minor.isEmpty() && !features)
            continue;

        // The title serves twice: as the kind, which picks the icon and the details, and as the
        // dictionary key of the shown title.
        auto* row = new InfoWidget(title, title, major, minor, this);
        // A row reports clicks only while its arrow is shown, so this choice decides which rows
        // can open details.
        if (title.contains(QLatin1String("API")))
            row->setArrowVisible(true);
        if (features) {
            // The map orders the features by key, and two names with the same key would share one
            // mark, the last one's.
            QMap<QString, QVariant> marks;
            for (const InfoItem::Feature& feature : item.features())
                marks.insert(featureKey(fromStd(feature.first)), feature.second);
            row->setFeatures(marks, kFeaturesPerLine);
        }
        connect(row, &InfoWidget::clicked, this, &InfoPage::onInfoClicked);
        ui->systemInfoScrollWidget->addWidget(row);
        if (title.contains(QLatin1String("Battery"))) {
            batteryRow = row;
            updateBattery();
        }
    }
}

// A listed name gets a capital and the prefix: "lightsensor" becomes "Lightsensor", then
// "LightSensor", then "FeatureLightSensor". "nfc" becomes "FeatureNFC", and a name outside the
// lists is its own key.
QString InfoPage::featureKey(const QString& name)
{
    if (name == QLatin1String("camera (face)"))
        return QStringLiteral("FrontCamera");
    if (name == QLatin1String("camera (rear)"))
        return QStringLiteral("BackCamera");
    if (name == QLatin1String("nfc") || name == QLatin1String("gps"))
        return QLatin1String("Feature") + name.toUpper();
    static const QStringList capitalised = {"lightsensor", "proximity", "accelerometer", "altimeter",
                                            "barometer",   "bluetooth", "compass",       "gyroscope"};
    if (!capitalised.contains(name))
        return name;
    QString key = name.left(1).toUpper() + name.mid(1);
    key.replace(QLatin1String("sensor"), QLatin1String("Sensor"));
    return QLatin1String("Feature") + key;
}

QString InfoPage::detailValue(const QString& value)
{
    return value == QLatin1String("-1") ? QStringLiteral("N/A") : value;
}

void InfoPage::onInfoClicked()
{
    auto* row = qobject_cast<InfoWidget*>(sender());
    if (!row)
        return;
    // Further clicks on the same row only hide or show the panel; its lines are not filled again.
    if (row == lastClickedRow) {
        ui->detailPanel->setVisible(!detailsShown());
        return;
    }
    fillDetails(*row);
    lastClickedRow = row;
    ui->detailPanel->show();
    // Past the window's edge on a narrow screen, the panel is brought into view once it is
    // laid out.
    QTimer::singleShot(0, this, [this] {
        if (sidewaysArea && ui->detailPanel->isVisible())
            sidewaysArea->ensureWidgetVisible(ui->detailPanel, 0, 0);
    });
}

// The title of a row's details: each kind of row names what it details.
QString InfoPage::detailTitleKey(const QString& kind)
{
    if (kind == QLatin1String("3D API"))
        return QStringLiteral("TabGlInfo");
    if (kind == QLatin1String("CL API"))
        return QStringLiteral("TabClInfo");
    return QString();
}

// A kind without a title key leaves the title as it was, but the list is emptied all the same.
void InfoPage::fillDetails(const InfoWidget& row)
{
    const QString titleKey = detailTitleKey(row.kind());
    if (!titleKey.isEmpty()) {
        shownDetailTitleKey = titleKey;
        ui->detailTitleLabel->setText(translate(titleKey));
    }
    ScrollWidget* list = ui->systemInfoDetailsScrollWidget;
    list->clear();
    // Other details read from their start, wherever the last ones were scrolled to.
    list->scrollToTop();
    const SystemInfoFormatter formatter(info);
    if (row.kind() == QLatin1String("3D API")) {
        for (const auto& [name, value] : formatter.glDetails())
            list->addWidget(InfoDetailWidget::create(fromStd(name), detailValue(fromStd(value)), list));
    } else if (row.kind() == QLatin1String("CL API")) {
        // A CL row carries the device in its major text and the platform in its minor text. The
        // search compares exact names and does not stop at the first hit, so devices with equal
        // names are all listed.
        const std::string platformName = row.minorText().toStdString();
        const std::string deviceName = row.majorText().toStdString();
        for (const ClPlatformDetails& platform : formatter.clDetails()) {
            if (platform.name != platformName)
                continue;
            for (const ClDeviceDetails& device : platform.devices) {
                if (device.name != deviceName)
                    continue;
                for (const auto& [name, value] : device.properties) {
                    auto* line = InfoDetailWidget::create(fromStd(name), detailValue(fromStd(value)), list);
                    // Name and value share the width 4 to 6: about 200 and 300 of 500 pixels, as
                    // far as their minimum widths allow.
                    line->setStretch(4, 6);
                    list->addWidget(line);
                }
            }
        }
    }
}

bool InfoPage::detailsShown() const
{
    // Asked of the page rather than the screen, so that the answer holds while the tab is hidden.
    return ui->systemInfoDetailsScrollWidget->isVisibleTo(this);
}

void InfoPage::updateBattery()
{
    if (!batteryRow)
        return;
    BatteryStatus status;
    status.charging = false;
    status.powerOnLine = false;
    // Marks the level as unknown before the query. If the mark is still there afterwards, the row
    // keeps its present text.
    status.level = -1.0;
    queryBatteryStatus(status);
    if (status.level == -1.0)
        return;
    // The level is a fraction of 1. Rounding matters: 0.57 * 100.0 comes out just under 57 in
    // binary, and truncation would show 56.
    const long percent = std::lround(status.level * 100.0);
    // The power line is tested first, so charging counts only while it is on. The keys hold no
    // spaces because setMajorText translates word by word.
    const char* state = !status.powerOnLine ? "BatteryUnplugged"
                        : status.charging   ? "BatteryCharging"
                                            : "BatteryPlugged";
    batteryRow->setMajorText(QString::number(percent) + QLatin1String("%, ") + QLatin1String(state));
}

void InfoPage::onTimeout()
{
    updateBattery();
}

// The battery is read at once, since the timer's first tick comes only after a full interval.
void InfoPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateBattery();
    batteryTimer.start();
}

void InfoPage::hideEvent(QHideEvent* event)
{
    batteryTimer.stop();
    QWidget::hideEvent(event);
}

// Only stores the list; the next rebuild after a service answer compares its size with the
// service's count.
void InfoPage::onConfigsReceived(const std::vector<ConfigInfo>& configs)
{
    configList = configs;
}

void InfoPage::localize()
{
    ui->sectionTitleLabel->setText(translate(QStringLiteral("TabInfo")));
    ui->detailCloseButton->setText(translate(QStringLiteral("Close")));
    // Until details have been shown, their title follows the application's name, compared in lower
    // case; afterwards the key remembered by fillDetails wins.
    const QString appName = QCoreApplication::applicationName().toLower();
    if (!shownDetailTitleKey.isEmpty())
        ui->detailTitleLabel->setText(translate(shownDetailTitleKey));
    else if (appName.contains(QLatin1String("lumetrik")))
        ui->detailTitleLabel->setText(translate(QStringLiteral("TabGlInfo")));
    else if (appName.contains(QLatin1String("corventa")))
        ui->detailTitleLabel->setText(translate(QStringLiteral("TabClInfo")));
    for (int i = 0; i < ui->systemInfoScrollWidget->count(); ++i) {
        if (auto* row = qobject_cast<InfoWidget*>(ui->systemInfoScrollWidget->widgetAt(i)))
            row->localize();
    }
}

// lastClickedRow is kept, so a click on the same row reopens the panel with the lines it still
// holds.
void InfoPage::onDetailCloseButtonClicked()
{
    ui->detailPanel->setVisible(!detailsShown());
}

} // namespace QtUI
