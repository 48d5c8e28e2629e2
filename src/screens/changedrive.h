#pragma once

void changeDriveDialog();

// The dialog's window record back to its start values.
void resetChangeDriveState();
