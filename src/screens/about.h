// What the program says about itself: the banner at start-up and the About box.
#pragma once

extern const char programVersion[];
extern const char creditLine[];
extern const char makerLine[];
extern const char releaseDate[];
extern const char builtForLine[];  // "For DOS", before programVersion
