#include "screens/about.h"

#include "buildconfig.h"

const char programVersion[] = "O1.00";
const char creditLine[] = "Program by MERIDOX Team";
const char makerLine[] = "TALVERO Optical Devices";
const char releaseDate[] = "1999.8.";
// The system the program was built for, centred in the About box.
#if MERIDOX_WINDOWS
const char builtForLine[] = "       For Windows";
#else
const char builtForLine[] = "         For DOS";
#endif
