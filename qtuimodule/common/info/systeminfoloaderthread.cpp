/*
 * Fills the info page's document with the machine description, on a thread of its own through
 * run() or on the caller's thread through collect(). Both take one path: gather() does the work
 * inside stepFailure(), which hands a throw back as a text for the log. The end is told by
 * wmiError() when the document marks WMI as failed, and otherwise by dataCollected(), after a
 * throw too. The document and the configuration list belong to the page, which has to leave them
 * alone until a signal comes.
 */
#include "systeminfoloaderthread.h"

#include "infopage.h"
#include "logger.h"
#include "stepfailure.h"

#include <QCoreApplication>
#include <QLocale>

#include <vector>

namespace QtUI {

namespace {

// Identifiers of the store package; the benchmark id names the product variant to the service.
constexpr const char* kInstallerName = "com.microsoft.windowsstore";
constexpr const char* kCorventaPackage = "com.norvane.corventa";
constexpr const char* kLumetrikPackage = "com.norvane.lumetrik";

} // namespace

SystemInfoLoaderThread::SystemInfoLoaderThread(InfoPage* page, const CollectorSources& sources)
    : QThread(page), page(page), sources(sources)
{
}

void SystemInfoLoaderThread::run()
{
    collect();
}

void SystemInfoLoaderThread::collect()
{
    const QString failure = stepFailure([this] { gather(); });
    if (failure.isEmpty())
        return;
    // What was collected before stands, and the start goes on with it.
    Logger::log("[SystemInfoLoaderThread]: the system information could not be collected whole: " +
                    failure.toStdString(),
                true);
    // Slots connected directly run inside the emit, so it needs a guard of its own: a throw out of
    // one would otherwise leave run() and end the program.
    stepFailure([this] { emit dataCollected(); });
}

void SystemInfoLoaderThread::gather()
{
    SystemInfo& info = page->info;
    SystemInfoCollector(&info, sources).collect();
    if (info.getString("wmi") == "ERROR") {
        emit wmiError();
        return;
    }

    const QString appName = QCoreApplication::applicationName().toLower();
    // Stays empty for an application name with neither product word; packagename is then just
    // "win" and no benchmark_id is written.
    std::string package;
    if (appName.contains(QLatin1String("lumetrik"))) {
        info.setString("appinfo/benchmark_id", "lmk30");
        package = kLumetrikPackage;
    } else if (appName.contains(QLatin1String("corventa"))) {
        info.setString("appinfo/benchmark_id", "corv20");
        package = kCorventaPackage;
    }
    info.setString("appinfo/installername", kInstallerName);
    info.setString("appinfo/packagename", package + "win");
    info.setString("appinfo/locale", QLocale::system().name().toStdString());
    info.setString("appinfo/version", QCoreApplication::applicationVersion().toStdString());

    // A copy, so that the count and the entries below come from the same list.
    const std::vector<ConfigInfo> configs = page->configList;
    info.setInt("api/cl/configuration_count", static_cast<int>(configs.size()));
    for (size_t i = 0; i < configs.size(); ++i) {
        const int index = static_cast<int>(i);
        info.setString(indexedKey("api/cl/configurations", index, "name"), configs[i].name);
        info.setString(indexedKey("api/cl/configurations", index, "type"), configs[i].type);
    }
    emit dataCollected();
}

} // namespace QtUI
