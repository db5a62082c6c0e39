#pragma once

// Makes the C library's "de_DE.UTF-8" locale available to this process, building
// it into a temporary folder (LOCPATH) when the system has not generated it.
// Gives whether setlocale() can now select it.
bool ZTMakeGermanLocaleAvailable();
