#include "ui/ZTApplication.h"

#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTUserDefaults.h"

#include <chrono>
#include <cstdlib>

int main(int argc, char **argv)
{
    int status = 0;
    {
        ZTApplication app(argc, argv);
        status = app.run();
    }
    // A background block still under way would run on while the statics it
    // may use are destroyed: the process ends here, without them, its settings
    // written first.
    if (!ZTEndBackgroundBlocks(std::chrono::milliseconds(0))) {
        ZT_LOG_WARNING(QStringLiteral("Ending without waiting any longer for background work."));
        ZTUserDefaults::standard().synchronize();
        std::_Exit(status);
    }
    return status;
}
