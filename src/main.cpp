#include "ui/ZTApplication.h"

int main(int argc, char **argv)
{
    // The run ends the process itself where background work outlives it.
    ZTApplication app(argc, argv);
    return app.run();
}
