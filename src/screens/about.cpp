/*
 * Defines the fixed texts that the About box prints.
 */
#include "screens/about.h"

const char programVersion[] = "O1.00";
const char creditLine[] = "Program by MERIDOX Team";
const char makerLine[] = "TALVERO Optical Devices";
const char releaseDate[] = "1999.8.";
