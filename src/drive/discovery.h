#pragma once

// Probes the four IDE positions, prints one line each, fills driveTable.
void discoverDrives();
