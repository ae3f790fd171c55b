#include "infopage.h"

#include "dictionary.h"
#include "logger.h"
#include "resourcehandler.h"
#include "systeminfoloaderthread.h"
#include "ui_infopage.h"

#include <QCoreApplication>

namespace QtUI {

namespace {

CollectorSources& sourcesInUse()
{
    static CollectorSources sources;
    return sources;
}

constexpr char kCountKey[] = "api/cl/configuration_count";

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
    : QWidget(parent), ui(new Ui::InfoPage)
{
    ui->setupUi(this);
    resourceHandler = ResourceHandler::instance();
    ui->detailPanel->hide();
    connect(ui->detailCloseButton, &QPushButton::clicked, this, &InfoPage::onDetailCloseButtonClicked);
    localize();
}

InfoPage::~InfoPage()
{
    // The loader writes this page's document; it must be done before the document goes.
    if (loader)
        loader->wait();
}

void InfoPage::loadSystemInfo()
{
    loader = new SystemInfoLoaderThread(this, sourcesInUse());
    connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    connect(loader, &SystemInfoLoaderThread::dataCollected, this, &InfoPage::onDataCollected,
            Qt::QueuedConnection);
    connect(loader, &SystemInfoLoaderThread::wmiError, this, &InfoPage::wmiError,
            Qt::QueuedConnection);
    loader->start(QThread::InheritPriority);
}

void InfoPage::onDataCollected()
{
    const std::string json = info.toJson(true);
    rebuildRows();

    const bool accepted = resourceHandler->isPrivacyAccepted();
    emit sendLocalSystemInfo(accepted ? json : std::string());

    std::string deviceName = info.getString("device/name");
    if (deviceName.empty())
        deviceName = "#" + info.getString("api/gl/features/GL_RENDERER") + "#" + info.getString("name");
    if (accepted)
        emit sendDeviceName(deviceName);

    // "4.6.0 <driver words>": the first and third characters are the version numbers.
    const QString version = QString::fromStdString(info.getString("api/gl/features/GL_VERSION"));
    const int major = version.mid(0, 1).toInt();
    const int minor = version.mid(2, 1).toInt();
    if (major >= 1 && major <= 9 && minor >= 0 && minor <= 9)
        emit sendMaxGL(major, minor);

    emit dataCollected();
}

void InfoPage::onSystemInfoUpdateReceived(const std::string& systemInfo)
{
    info.fromJson(systemInfo);
    updatedFromServer = true;
    Logger::log("[InfoPage]: system info\n" + info.toJson(true) + "\n", false);
    rebuildRows();
}

void InfoPage::rebuildRows()
{
    if (!updatedFromServer)
        return;
    // The service may rename the configurations; only a complete answer is taken.
    const int count = info.getInt(kCountKey);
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

void InfoPage::onConfigsReceived(const std::vector<ConfigInfo>& configs)
{
    configList = configs;
}

void InfoPage::localize()
{
    ui->sectionTitleLabel->setText(translate(QStringLiteral("TabInfo")));
    ui->detailCloseButton->setText(translate(QStringLiteral("Close")));
    const QString appName = QCoreApplication::applicationName().toLower();
    if (appName.contains(QLatin1String("lumetrik")))
        ui->detailTitleLabel->setText(translate(QStringLiteral("TabGlInfo")));
    else if (appName.contains(QLatin1String("corventa")))
        ui->detailTitleLabel->setText(translate(QStringLiteral("TabClInfo")));
}

void InfoPage::onDetailCloseButtonClicked()
{
    ui->detailPanel->setVisible(!ui->systemInfoDetailsScrollWidget->isVisible());
}

} // namespace QtUI
