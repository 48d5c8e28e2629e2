// Framed windows with shadows and titles, and push buttons.
#pragma once
#include <cstdint>
#include "platform/pc.h"

struct Window {
  int16_t left, top, right, bottom;
  uint8_t style;  // low nibble frame style, high nibble title placement (0x00 / 0x20)
  uint8_t titleAttr;
  uint8_t frameAttr;
  uint8_t textAttr;
  uint16_t reuseSaveArea;
  char title[80];
  FarPtr saveArea;  // 0 when nothing is saved
};

struct Button {
  int16_t x, y;
  uint16_t attr;
  int16_t state;  // 0 plain, 1 focus markers, 2 markers and block cursor
  char label[80];
};

void openWindow(Window& window);
void closeWindow(Window& window);
// An empty record; a save area that a run left behind (the window never
// closed) is given back.
void resetWindow(Window& window);
void selectWindow(const Window& window);
void drawFrame(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t frameStyle);
void drawButton(const Button& button);
// Fills every field of a window record for a fresh opening (a new save area).
void setWindow(Window& window, int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t style,
               uint8_t titleAttr, uint8_t frameAttr, uint8_t textAttr, const char* title);
// Fills every field of a button record.
void setButton(Button& button, int16_t x, int16_t y, uint16_t attr, int16_t state, const char* label);
// Moves the focus between an OK and a Cancel button (Left, Right, Tab) until
// Enter takes the focused one, O or C picks one, or Esc picks Cancel when
// escCancels; returns 0 for OK, 1 for Cancel. The focus starts on OK; the
// caller has drawn both buttons.
int16_t chooseOkOrCancel(Button& ok, Button& cancel, bool escCancels);
// Selects the whole screen (columns 1..80, rows 1..screen height) as the text window.
void selectFullScreen();
