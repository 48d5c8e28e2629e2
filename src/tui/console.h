// Console, keyboard and mouse primitives, key codes and palettes.
#pragma once
#include <cstdint>

typedef uint16_t KeyCode;

constexpr KeyCode keyNone = 0;
constexpr KeyCode keyEnter = 0x0D00;
constexpr KeyCode keyEsc = 0x1B00;
constexpr KeyCode keyTab = 0x0900;
constexpr KeyCode keyBackspace = 0x0800;
constexpr KeyCode keyUp = 72;
constexpr KeyCode keyDown = 80;
constexpr KeyCode keyLeft = 75;
constexpr KeyCode keyRight = 77;
constexpr KeyCode keyPgUp = 73;
constexpr KeyCode keyPgDn = 81;
constexpr KeyCode keyHome = 71;
constexpr KeyCode keyEnd = 79;
constexpr KeyCode keyDelete = 83;
constexpr KeyCode keyF10 = 68;

// KeyCode of an ordinary character (character in the high byte).
constexpr KeyCode charKey(char c) { return static_cast<KeyCode>(static_cast<uint8_t>(c) << 8); }
// Capital letter's KeyCode for a lower-case one (loops that ignore case).
KeyCode foldCase(KeyCode key);
// The capital of a small letter a..z; any other character unchanged.
char upperCaseChar(char c);
// A..Z or a..z (the letters a menu title or button may take as hot key).
bool isLetter(uint8_t c);

// Next key without waiting; 0 when none waits.
KeyCode readKey();
// Polls until a key arrives, with the mouse pointer shown meanwhile.
KeyCode waitForKey();

void setCursorShape(int16_t shape);  // 0 hidden, 1 block, 2 underline
void setCellAttribute(int16_t x, int16_t y, int16_t attr);
int16_t getCellAttribute(int16_t x, int16_t y);
int16_t shiftState();
void setBlinkMode(int16_t on);
void setPaletteRegister(int16_t index, int16_t value);
void showMouse(int16_t on);
uint16_t resetMouse();
int16_t mouseButtons();
int16_t mousePosition(int16_t& x, int16_t& y);

// All sixteen palette registers: the program's own, or powerOnPalette
// (platform/palette.h) on the way out.
void loadPalette(const uint8_t (&palette)[16]);
extern const uint8_t programPalette[16];

// Program-wide state of this layer back to its start values.
void resetConsoleState();
