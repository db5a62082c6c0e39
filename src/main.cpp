#include "ui/ZTApplication.h"

int main(int argc, char **argv)
{
    ZTApplication app(argc, argv);
    return app.run();
}
