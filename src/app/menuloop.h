/*
 * Declares the menu loop, which never returns, and its reset.
 */
#pragma once

[[noreturn]] void runMenuLoop();
void runDosCommand();
void resetMenuLoopState();
