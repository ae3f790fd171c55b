#include "homepage.h"

#include "resourcehandler.h"
#include "ui_homepage.h"

namespace QtUI {

HomePage::HomePage(QWidget* parent)
    : QWidget(parent), ui(new Ui::HomePage)
{
    ui->setupUi(this);
    resourceHandler = ResourceHandler::instance();
    ui->testSelectionPanel->hide();
    ui->descriptionPanel->hide();
    setMouseTracking(true);
    // Nothing is chosen yet, so there is nothing to start.
    ui->startButton->setEnabled(false);
    ui->selectorStartButton->setEnabled(false);
}

HomePage::~HomePage() = default;

void HomePage::setConfigs(const std::vector<ConfigInfo>& configList)
{
    configs = configList;
    selectedConfig = -1;
    for (size_t i = 0; i < configs.size(); ++i) {
        if (configs[i].available) {
            onDeviceListCurrentIndexChanged(static_cast<int>(i));
            break;
        }
    }
    if (!configsFromUpdate)
        emit sendConfigs(configs);
}

void HomePage::onDeviceListCurrentIndexChanged(int index)
{
    if (index < 0 || index >= static_cast<int>(configs.size()))
        return;
    selectedConfig = index;
    emit sendSelectedDeviceString(QString::fromStdString(configs[static_cast<size_t>(index)].name));
    emit sendSelectedDeviceIndex(index);
}

void HomePage::onConfigsUpdated(const std::vector<ConfigInfo>& configList)
{
    configsFromUpdate = true;
    setConfigs(configList);
}

void HomePage::onTestListReceived(const tfw::TestList& list)
{
    testList = list;
}

void HomePage::onBenchmarkClosed()
{
    ui->startButton->setEnabled(true);
    ui->selectorStartButton->setEnabled(true);
}

void HomePage::onMaxGLReceived(int major, int minor)
{
    glMajor = major;
    glMinor = minor;
}

} // namespace QtUI
