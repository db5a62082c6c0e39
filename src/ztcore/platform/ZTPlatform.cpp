#include "ZTPlatform.h"

void ZTPlatform::install()
{
}
