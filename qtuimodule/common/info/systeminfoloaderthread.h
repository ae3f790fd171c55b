#pragma once

#include "sysinfo/collector/systeminfocollector.h"

#include <QThread>

namespace QtUI {

class InfoPage;

// Collects the machine description into the info page's document and adds the client's own
// entries. The page reads the document only after dataCollected().
class SystemInfoLoaderThread : public QThread
{
    Q_OBJECT
public:
    SystemInfoLoaderThread(InfoPage* page, const CollectorSources& sources);
    // The work of the thread, on the calling thread: for when no thread can be made. A throw
    // out of the collection ends it with what was collected so far, and dataCollected() follows.
    void collect();

signals:
    void dataCollected();
    void wmiError();

protected:
    void run() override;

private:
    void gather();

    InfoPage* page;
    CollectorSources sources;
};

} // namespace QtUI
