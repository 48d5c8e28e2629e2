#pragma once

// Probes the four IDE positions, prints one line each, fills driveTable.
void discoverDrives();
// The drive list (--list, /LIST): probes the positions as discovery does and
// writes one line each on standard output (position, INQUIRY text, whether
// it is the maker's, how it is reached), then the count; returns the count
// of the maker's drives. json: one JSON document instead (--list --json).
int listDrives(bool json = false);
