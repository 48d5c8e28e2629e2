// The console core that the terminal and the Windows console share: which
// cells and cursor changes a frame brings, the palette as shown, keys and the
// mouse between reports and polls, console text's colours and line ends, and
// what every way out puts back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/consolecore.h"
#include "host/consolescreen.h"
#include "host/state.h"
#include "support/screenframe.h"

namespace {

// Register values as FrameFixture gives them at power-on. Expected cells look their colours up
// here, so those expectations hold whatever the registers contain.
const uint8_t* const standard = FrameFixture::powerOn;
// An identity table: resolveCell then yields plain colour numbers, so the expected cells can be
// read straight from the attribute, 0x9F without blink giving foreground 15 on background 9.
const uint32_t indices[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// FrameFixture supplies the screen memory, palette, blink mode and cursor that a test edits; the
// grid remembers what the last take saw. Takes within one test therefore build on each other,
// while each test starts with a fresh grid.
class Grid : public ::testing::Test, public FrameFixture {
 protected:
  // Colours by palette value, so that a register change shows in the cells.
  ConsoleGrid::Update take() {
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = palette[i];
    return grid.take(frame(), colours);
  }
  // Counts only within the rows and columns the window shows, and speaks of the latest take alone.
  int changedCount() const {
    int n = 0;
    for (int y = 0; y < grid.rows(); ++y)
      for (int x = 0; x < grid.columns(); ++x) n += grid.changed(x, y);
    return n;
  }

  ConsoleGrid grid;
};

TEST_F(Grid, FirstFrameIsWholeThenOnlyWhatChanged) {
  EXPECT_FALSE(grid.same(frame()));
  ConsoleGrid::Update u = take();
  EXPECT_TRUE(u.full);
  EXPECT_EQ(u.firstRow, 0);
  EXPECT_EQ(u.lastRow, 24);
  EXPECT_EQ(changedCount(), 80 * 25);
  EXPECT_TRUE(grid.same(frame())) << "an unchanged frame costs one compare";

  // Two cells far apart: the row range 4 to 11 also spans rows without a change, so changed() is
  // what tells which cells to draw.
  put(9, 4, 'X', 0x1E);
  put(70, 11, 'Y', 0x07);
  EXPECT_FALSE(grid.same(frame()));
  u = take();
  EXPECT_FALSE(u.full);
  EXPECT_EQ(u.firstRow, 4);
  EXPECT_EQ(u.lastRow, 11);
  EXPECT_EQ(changedCount(), 2);
  EXPECT_TRUE(grid.changed(9, 4));
  EXPECT_TRUE(grid.changed(70, 11));
  // Attribute 0x1E splits into foreground 0x0E and background 0x01, each looked up in the palette
  // because take passes register values as colours.
  EXPECT_EQ(grid.cell(9, 4), (ShownCell{'X', false, standard[0x0E], standard[0x01]}));

  // A register that no cell uses changes the frame but no cell.
  palette[5] = 0x3F;
  EXPECT_FALSE(grid.same(frame()));
  u = take();
  // Row -1 means that no row needs drawing. same() notices the register, but take compares the
  // cells as resolved, and these came out alike.
  EXPECT_EQ(u.firstRow, -1);
  EXPECT_EQ(changedCount(), 0);
  // Colour 1 is the background of the 'X' written with 0x1E, so that cell looks different although
  // its character and attribute did not change.
  palette[1] = 0x3F;
  take();
  EXPECT_EQ(changedCount(), 1) << "only the cell on colour 1";

  // Forgetting what shows makes even an identical frame count as different, and the next take is
  // whole again.
  grid.invalidate();
  EXPECT_FALSE(grid.same(frame()));
  EXPECT_TRUE(take().full);
}

TEST_F(Grid, BlinkModeOrBrightBackgrounds) {
  const struct {
    bool blink;
    uint8_t attr;
    ShownCell cell;
  } cases[] = {
      {false, 0x9F, {'c', false, 15, 9}},  // bit 7: the bright half of the background
      {true, 0x9F, {'c', true, 15, 1}},    // bit 7 blinks, 8 backgrounds
      {true, 0x1F, {'c', false, 15, 1}},
      {false, 0x70, {'c', false, 0, 7}},
  };
  for (const auto& c : cases) {
    blink = c.blink;
    put(0, 0, 'c', c.attr);
    EXPECT_EQ(resolveCell(frame(), 0, indices), c.cell) << int(c.attr) << (c.blink ? " blink" : "");
  }
}

TEST_F(Grid, ASmallWindowShowsWhatFitsAboveItsNote) {
  // A window that is too small gives its last row to the note: 10 rows leave 9 for the screen.
  grid.setWindow(40, 10);
  EXPECT_TRUE(grid.tooSmall());
  EXPECT_EQ(grid.columns(), 40);
  EXPECT_EQ(grid.rows(), 9);
  // The note is cut to the window's width, here after exactly 40 characters.
  EXPECT_EQ(grid.sizeNote("terminal"), "MERIDOX needs a terminal of 80x25; this ");
  take();
  EXPECT_EQ(changedCount(), 40 * 9);
  EXPECT_FALSE(grid.changed(40, 0));

  grid.setWindow(100, 30);  // larger: all of the screen, no note
  EXPECT_FALSE(grid.tooSmall());
  EXPECT_EQ(grid.columns(), 80);
  EXPECT_EQ(grid.rows(), 25);
  EXPECT_TRUE(take().full) << "another size redraws everything";
  // Setting the size again must not invalidate the grid, or every repeated size report would cost
  // a full redraw.
  grid.setWindow(100, 30);
  EXPECT_TRUE(grid.same(frame())) << "the same size keeps what shows";

  // One row short costs two rows of the screen, since the note takes another: 24 - 1 = 23. The
  // width still holds all 80 columns and the whole note.
  grid.setWindow(80, 24);
  EXPECT_EQ(grid.columns(), 80);
  EXPECT_EQ(grid.rows(), 23);
  EXPECT_EQ(grid.sizeNote("console window"), "MERIDOX needs a console window of 80x25; this one is 80x24");
  // With no rows at all the count stops at 0 instead of going to -1, and the note is cut to
  // nothing.
  grid.setWindow(0, 0);
  EXPECT_EQ(grid.rows(), 0);
  EXPECT_EQ(grid.sizeNote("terminal"), "");
}

TEST_F(Grid, CursorSaysWhatChanged) {
  struct Step {
    const char* what;
    int x, y, shape;
    bool visible, moved, reshaped, toggled;
  };
  // All steps run on one grid, so each expectation is relative to the step before it. Hiding keeps
  // the remembered cell and shape: showing the cursor again there is a toggle only, neither a move
  // nor a reshape.
  const Step steps[] = {
      {"first frame: all of it is said", 4, 2, 2, true, true, true, true},
      {"nothing new", 4, 2, 2, true, false, false, false},
      {"another shape", 4, 2, 1, true, false, true, false},
      {"another cell", 5, 2, 1, true, true, false, false},
      {"hidden", 5, 2, 0, false, false, false, true},
      {"shown again in the shape it had", 5, 2, 1, true, false, false, true},
      {"below the window's rows", 5, 24, 1, false, false, false, true},
  };
  // This leaves rows 0 to 22 for the screen, so the last step's cursor on row 24 counts as hidden
  // although its shape is not 0.
  grid.setWindow(80, 24);
  for (const Step& s : steps) {
    cursorX = s.x, cursorY = s.y, cursorShape = s.shape;
    put(0, 0, 'a' + (cells[0] + 1) % 26, 0x07);  // a frame of its own each time
    CursorChange c = take().cursor;
    EXPECT_EQ(c.visible, s.visible) << s.what;
    EXPECT_EQ(c.moved, s.moved) << s.what;
    EXPECT_EQ(c.reshaped, s.reshaped) << s.what;
    EXPECT_EQ(c.toggled, s.toggled) << s.what;
    if (c.visible) {
      EXPECT_EQ(c.x * 100 + c.y, s.x * 100 + s.y) << s.what;
    }
  }
}

TEST(ShownPaletteTest, AllAtFirstThenTheRegistersThatChanged) {
  ShownPalette shown;
  uint8_t palette[16];
  std::memcpy(palette, standard, sizeof palette);
  EXPECT_EQ(shown.take(palette), 0xFFFF);
  EXPECT_EQ(shown.take(palette), 0);
  palette[3] = 0x3F;
  palette[12] = 0x00;
  // The result has one bit per register, bit 3 and bit 12 here, and registers that kept their
  // value stay clear.
  EXPECT_EQ(shown.take(palette), (1 << 3) | (1 << 12));
  // 0x3F | 0xC0 is 0xFF; without its top two bits it is 0x3F again, which already shows, so
  // nothing is reported.
  palette[3] = 0x3F | 0xC0;  // six bits are all a register holds
  EXPECT_EQ(shown.take(palette), 0);
  shown.forget();
  EXPECT_EQ(shown.take(palette), 0xFFFF);
}

TEST(ConsoleInputTest, KeysWaitInOrderUpTo64) {
  ConsoleInput input;
  EXPECT_FALSE(input.keyWaiting());
  EXPECT_EQ(input.takeKeystroke(), 0);
  // Keys start at 1 because 0 is the answer for an empty queue. Of the 70 keys the newest six are
  // lost; the 64 already waiting keep their order.
  for (uint16_t k = 1; k <= 70; ++k) input.addKey(k);
  for (uint16_t k = 1; k <= 64; ++k) ASSERT_EQ(input.takeKeystroke(), k);
  EXPECT_FALSE(input.keyWaiting()) << "the keys past 64 were dropped";
}

TEST(ConsoleInputTest, MouseCellsAreHeldToTheScreenAndAQuickClickCounts) {
  ConsoleInput input;
  const struct {
    // A cell is 8 by 8 units, so column 10, row 5 gives 80, 40. Cells outside are held to the
    // nearest edge: 199, 99 becomes 79, 24 and so 632, 192.
    int column, row;
    uint16_t x, y;
  } cells[] = {{0, 0, 0, 0}, {10, 5, 80, 40}, {79, 24, 632, 192}, {199, 99, 632, 192}, {-3, -1, 0, 0}};
  for (const auto& c : cells) {
    input.mouseAt(c.column, c.row);
    uint16_t x, y;
    input.mousePosition(x, y);
    EXPECT_EQ(x, c.x) << c.column;
    EXPECT_EQ(y, c.y) << c.row;
  }
  // Reports of changes, as a terminal sends them.
  input.mouseButtons(1, 0);
  // The first argument holds buttons that went down, the second those that went up. A press is
  // remembered until a poll takes it, even when the release came first.
  input.mouseButtons(0, 1);
  EXPECT_EQ(input.takeButtons(), 1) << "down and up between two polls";
  EXPECT_EQ(input.takeButtons(), 0);
  input.mouseButtons(2, 0);
  EXPECT_EQ(input.takeButtons(), 2);
  EXPECT_EQ(input.takeButtons(), 2) << "still held";
  // The buttons down now, as the Windows console reports them.
  input.mouseButtonsDown(2 | 4);
  // Button 4 was let go before any poll, yet the next one still reports it along with the held 2.
  // That poll uses the memory up, so after the release below nothing is left.
  input.mouseButtonsDown(2);
  EXPECT_EQ(input.takeButtons(), 2 | 4);
  input.mouseButtonsDown(0);
  EXPECT_EQ(input.takeButtons(), 0);
}

TEST(ConsoleInputTest, APollWaitsBrieflyWhileTheProgramTouchesPorts) {
  ConsoleInput input;
  // The counter is global and other tests move it too, so this test only adds to it. A poll asks
  // whether it changed, not by how much: 3 accesses and 1 both give 10 ms.
  platform_detail::portAccesses += 3;
  EXPECT_EQ(input.pollWaitMs(), 10);
  EXPECT_EQ(input.pollWaitMs(), 100) << "no port touched since the last poll";
  ++platform_detail::portAccesses;
  EXPECT_EQ(input.pollWaitMs(), 10);
}

TEST(LineColoursTest, ColoursChangeOnlyWhenTheyMust) {
  LineColours colours;
  std::atomic<bool> coloured{false};
  // The steps share one LineColours and one mark, so their order matters. Bit 7 of the attribute
  // is dropped before comparing: 0x9E becomes 0x1E, already set, and 0xC2 is set as 0x42. The set
  // field is checked only where the change is Set.
  const struct {
    uint8_t ch, attribute;
    LineColours::Change change;
    uint8_t set;
    bool coloured;  // the mark after it
  } steps[] = {
      {'a', 0x07, LineColours::Keep, 0, false},    // the user's colours already
      {'b', 0x1E, LineColours::Set, 0x1E, true},   //
      {'c', 0x1E, LineColours::Keep, 0, true},     //
      {'d', 0x9E, LineColours::Keep, 0, true},     // no bright background, no blink: the same colours
      {'\r', 0x4F, LineColours::Keep, 0, true},    // control characters change nothing
      {'\n', 0x4F, LineColours::Plain, 0, false},  // but a line feed takes the colours off first
      {'\n', 0x4F, LineColours::Keep, 0, false},   //
      {'e', 0x1E, LineColours::Set, 0x1E, true},   // again after the line feed
      {'f', 0xC2, LineColours::Set, 0x42, true},   //
      {'g', 0x07, LineColours::Plain, 0, false},   // the plain attribute is the user's colours
  };
  for (const auto& s : steps) {
    LineColours::Change change = colours.before(s.ch, s.attribute, coloured);
    EXPECT_EQ(change, s.change) << s.ch;
    if (change == LineColours::Set) {
      EXPECT_EQ(colours.attribute(), s.set) << s.ch;
    }
    EXPECT_EQ(coloured.load(), s.coloured) << s.ch;
  }
}

TEST(PlainLinesTest, LineEndsOfOneKind) {
  const struct {
    const char* lineEnd;
    std::string in, out;
  } cases[] = {
      {"\n", "a\r\nb\n\rc", "a\nb\nc"},
      {"\r\n", "a\r\nb\n\rc", "a\r\nb\r\nc"},
      {"\n", "50%\r60%\r\n", "50%\r60%\n"},  // a carriage return before text on the line stays
      {"\n", "\a\bx\r", "x"},                // bells and backspaces go; a last CR waits for text
  };
  for (const auto& c : cases) {
    PlainLines lines(c.lineEnd);
    std::string out;
    // take returns whether the character itself is to be written, and may first append to out what
    // it held back, such as a carriage return that turned out to stand before text.
    for (char ch : c.in)
      if (lines.take(static_cast<uint8_t>(ch), out)) out += ch;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// Kept outside the test so that the undo handlers, which capture nothing, can record their calls
// here.
std::vector<std::string> undone;

TEST(PutBack, EachMarkedChangeOnceInOneOrder) {
  const ConsoleUndo undo = {[] { undone.push_back("full"); }, [] { undone.push_back("colours"); },
                            [] { undone.push_back("input"); }};
  ConsoleChanges changes;
  // Marked in the reverse of the expected order, so the order seen comes from putBack and not from
  // the marking.
  changes.inputMode = true;
  changes.coloured = true;
  changes.fullScreen = true;
  putBack(changes, undo);
  // The first call cleared the marks, so this one must undo nothing; several ways out may then
  // each call putBack.
  putBack(changes, undo);
  EXPECT_EQ(undone, (std::vector<std::string>{"full", "colours", "input"}));
  undone.clear();
  changes.inputMode = true;
  putBack(changes, undo);
  EXPECT_EQ(undone, std::vector<std::string>{"input"}) << "only what is marked";
  undone.clear();
}

// A console whose reports the test scripts.
class ScriptedConsole final : public ConsoleCore {
 public:
  bool tty = true;
  std::vector<uint16_t> arriving;  // what the next read finds
  std::vector<int> waits;          // each read's timeout
  int flushes = 0;

  void enterFullScreen() override {}
  void leaveFullScreen() override {}
  void flush() override { ++flushes; }
  void teletype(uint8_t, uint8_t) override {}
  void beep() override {}
  void write(const char*) override {}
  bool interactive() override { return tty; }
  int run(const char*) override { return 0; }
  void shutdown() override {}
  void hold(bool) override {}
  bool pending() override { return false; }

 protected:
  // Stands in for a real read: it notes the timeout and hands each scripted key over once. The
  // mouse is reported at column 3, row 2 every time.
  void readInput(int timeoutMs) override {
    waits.push_back(timeoutMs);
    for (uint16_t k : arriving) input_.addKey(k);
    arriving.clear();
    input_.mouseAt(3, 2);
  }
};

TEST(ConsoleCoreTest, APollShowsTheScreenThenWaitsForInput) {
  ScriptedConsole console;
  Machine machine;
  console.attach(machine);
  EXPECT_EQ(machine.keyboard, console.keyboard());
  EXPECT_EQ(machine.mouse, console.mouse());
  EXPECT_EQ(machine.screen, console.screen());
  EXPECT_NE(machine.mouse, nullptr);

  ++platform_detail::portAccesses;
  EXPECT_FALSE(console.keyWaiting());
  // Set only after the first poll, which therefore found no key. The second poll waits 100 ms
  // because no port was touched in between.
  console.arriving = {0x1E61, 0x011B};
  EXPECT_TRUE(console.keyWaiting());
  EXPECT_EQ(console.flushes, 2);
  EXPECT_EQ(console.waits, (std::vector<int>{10, 100}));
  EXPECT_TRUE(console.keyWaiting()) << "a key waiting needs no read";
  EXPECT_EQ(console.flushes, 2);
  EXPECT_EQ(console.takeKeystroke(), 0x1E61);
  EXPECT_EQ(console.takeKeystroke(), 0x011B);

  uint16_t x, y;
  console.position(x, y);
  // Column 3 and row 2 times 8 give 24 and 16; both are packed into one number to compare them
  // together.
  EXPECT_EQ(x * 1000 + y, 24 * 1000 + 16);
  EXPECT_EQ(console.waits.back(), 0) << "the mouse is read without waiting";
}

TEST(ConsoleCoreTest, WithoutAConsoleNoKeyAndNoMouse) {
  ScriptedConsole console;
  // Cleared before attach, which leaves the machine without a mouse when the console is not
  // interactive.
  console.tty = false;
  // A key is ready on purpose: the empty list of waits shows that the poll gave up before it read
  // or flushed anything.
  console.arriving = {0x1E61};
  Machine machine;
  console.attach(machine);
  EXPECT_EQ(machine.mouse, nullptr);
  EXPECT_FALSE(console.installed());
  EXPECT_FALSE(console.keyWaiting());
  EXPECT_TRUE(console.waits.empty());
  EXPECT_EQ(console.flushes, 0);
}

}  // namespace
