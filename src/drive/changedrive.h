/*
 * Declares one dialog entry point, which takes and returns nothing.
 */
#pragma once

void changeDriveDialog();
