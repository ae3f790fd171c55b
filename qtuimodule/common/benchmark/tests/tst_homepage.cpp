#include "homepage.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

using QtUI::HomePage;

Q_DECLARE_METATYPE(std::vector<ConfigInfo>)

class TestHomePage : public QObject
{
    Q_OBJECT

    QStringList events;

    void listen(HomePage& page)
    {
        events.clear();
        connect(&page, &HomePage::sendSelectedDeviceString, this,
                [this](const QString& name) { events << "string(" + name + ")"; });
        connect(&page, &HomePage::sendSelectedDeviceIndex, this,
                [this](int index) { events << QString("index(%1)").arg(index); });
        connect(&page, &HomePage::sendConfigs, this, [this](const std::vector<ConfigInfo>& configs) {
            events << QString("configs(%1)").arg(configs.size());
        });
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("NorvaneLtd");
        QCoreApplication::setApplicationName("Corventa");
    }

    void setConfigs_data()
    {
        QTest::addColumn<std::vector<ConfigInfo>>("configs");
        QTest::addColumn<bool>("fromUpdate");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("expected");
        const ConfigInfo cpu{"Vendor: CPU", "CPU", true, ""};
        const ConfigInfo busy{"Vendor: GPU", "dGPU", false, "NotAvailable"};
        QTest::newRow("first available is the first") << std::vector<ConfigInfo>{cpu, busy} << false << 0
                                                       << QStringList{"string(Vendor: CPU)", "index(0)", "configs(2)"};
        QTest::newRow("unavailable ones are passed over") << std::vector<ConfigInfo>{busy, cpu} << false << 1
                                                          << QStringList{"string(Vendor: CPU)", "index(1)", "configs(2)"};
        QTest::newRow("none available") << std::vector<ConfigInfo>{busy} << false << -1 << QStringList{"configs(1)"};
        QTest::newRow("empty list") << std::vector<ConfigInfo>{} << false << -1 << QStringList{"configs(0)"};
        QTest::newRow("update does not send the list on") << std::vector<ConfigInfo>{busy, cpu} << true << 1
                                                          << QStringList{"string(Vendor: CPU)", "index(1)"};
    }

    void setConfigs()
    {
        QFETCH(std::vector<ConfigInfo>, configs);
        QFETCH(bool, fromUpdate);
        QFETCH(int, selected);
        QFETCH(QStringList, expected);
        HomePage page;
        listen(page);
        if (fromUpdate)
            page.onConfigsUpdated(configs);
        else
            page.setConfigs(configs);
        QCOMPARE(events, expected);
        QCOMPARE(page.selectedConfigIndex(), selected);
        QCOMPARE(page.configList().size(), configs.size());

        // Once updated, later lists are not sent on either.
        events.clear();
        page.setConfigs(configs);
        QCOMPARE(events.contains(QString("configs(%1)").arg(configs.size())), !fromUpdate);
    }

    void startControlsFollowTheRun()
    {
        HomePage page;
        auto* start = page.findChild<QPushButton*>("startButton");
        auto* selectorStart = page.findChild<QPushButton*>("selectorStartButton");
        QVERIFY(start && selectorStart);
        QVERIFY(!start->isEnabled());
        page.onBenchmarkClosed();
        QVERIFY(start->isEnabled());
        QVERIFY(selectorStart->isEnabled());
    }
};

QTEST_MAIN(TestHomePage)
#include "tst_homepage.moc"
