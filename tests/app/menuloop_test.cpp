// The menu loop: moves through the bar and the pull-downs by key and by
// click, and runs the items.
#include "apptest.h"
#include "drive/atapi.h"
#include "image/store.h"
#include "screens/mainscreen.h"
#include "tui/console.h"

namespace {

struct Step {
  uint16_t key;      // 0: a click instead
  int x = 0, y = 0;  // click cell
  // Bit mask of the buttons held: 1 is left, 2 is right, 3 is both.
  uint16_t buttons = 1;
};
Step key(uint16_t k) { return {k}; }
Step click(int x, int y, uint16_t buttons = 1) { return {0, x, y, buttons}; }

struct TransitionCase {
  const char* name;
  std::vector<Step> steps;
  int16_t state, selected, item;  // item only counts in state 2
  // Expected start of the status row, without the blank that must follow it.
  const char* status;
};

class MenuTransitions : public AppTest, public ::testing::WithParamInterface<TransitionCase> {};

// First column of each title in the bar, where its pull-down's items are probed too: " File " is 6
// wide, so the next starts at 10, then 7 and 8 further on at 17 and 25.
const int itemColumn[4] = {4, 10, 17, 25};

// Queues the steps and then the checks, so the checks see the state the last step left behind. No
// exit keys follow, which is why run() has to report stillWaiting.
TEST_P(MenuTransitions, EndInTheExpectedStateWithItsStatusText) {
  const TransitionCase& c = GetParam();
  addCdrw(ide::primaryMaster, mainProduct);
  afterStartup();
  for (const Step& s : c.steps) {
    if (s.key) pc.keys.press(s.key);
    else pc.keys.click(s.x, s.y, s.buttons);
  }
  // Proves that the callback ran; if the program stopped reading keys earlier, none of the
  // expectations inside it would be evaluated and the test could pass unnoticed.
  bool checked = false;
  pc.keys.call([&] {
    checked = true;
    EXPECT_EQ(menuBar.state, c.state);
    EXPECT_EQ(menuBar.selected, c.selected);
    std::string status = c.status;
    // Reads one cell more than the text and wants a blank there, to catch the tail of a longer
    // text. If "DOS Command" were drawn over "Open ROM Files (*.BIN)" without clearing, the
    // twelfth cell would still hold an "l".
    EXPECT_EQ(screenText(3, 23, int(status.size()) + 1), status + " ") << screenDump();
    if (c.state == 2) {
      EXPECT_EQ(pullDownOf(c.selected)->selected, c.item);
      // Items start at row 5, directly under the bar and the panel's top border, so item 2 of the
      // File menu is highlighted in row 7.
      EXPECT_EQ(screenAttr(itemColumn[c.selected], 5 + c.item), 0x09) << screenDump();
    } else {
      // With the menu closed these cells belong to the info panel, whose model line begins with
      // ten spaces from column 3; an open File menu would put its first item there.
      EXPECT_EQ(screenText(4, 5, 4), "    ") << "a pull-down is still open\n" << screenDump();
    }
  });
  pc.keys.exhaustAfterMs = 2000;
  EXPECT_EQ(run(), stillWaiting);
  EXPECT_TRUE(checked);
}

// A key holds its character in the high byte and its scan code in the low one. Arrows have no
// character, so only the scan code remains, while Enter and Esc are given by character, like the
// letters below: 0x6F00 is "o", 0x4C00 is "L". None is 0, which Step reserves for clicks.
constexpr uint16_t up = 72, down = 80, left = 75, right = 77, enter = 0x0D00, esc = 0x1B00;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    App, MenuTransitions,
    ::testing::Values(
        TransitionCase{"RightFourTimesWrapsToFile", {key(right), key(right), key(right), key(right)}, 1, 0, 0,
                       "File Menu of MERIDOX"},
        TransitionCase{"LeftOnFileWrapsToHelp", {key(left)}, 1, 3, 0, "Help Menu of MERIDOX"},
        TransitionCase{"RightOnHelpWrapsToFile", {key(left), key(right)}, 1, 0, 0, "File Menu of MERIDOX"},
        TransitionCase{"DownOpensFileWithOpen", {key(down)}, 2, 0, 0, "Open ROM Files (*.BIN)"},
        TransitionCase{"EnterOpensTheSelectedTitle", {key(right), key(enter)}, 2, 1, 0, "FLASH DOWNLOAD Start"},
        TransitionCase{"UpOnOpenWrapsToExit", {key(down), key(up)}, 2, 0, 2, "Exit MERIDOX Program"},
        TransitionCase{"DownInFileMovesToDosCmd", {key(down), key(down)}, 2, 0, 1, "DOS Command"},
        TransitionCase{"LetterOpensOptionKeepingTheTitleText", {key(0x6F00)}, 2, 2, 0, "Option Menu of MERIDOX"},
        TransitionCase{"CapitalLetterOpensFlash", {key(0x4C00)}, 2, 1, 0, "FLASH DOWNLOAD Menu of MERIDOX"},
        TransitionCase{"LeftInFileOpensHelp", {key(down), key(left)}, 2, 3, 0, "About MERIDOX Program"},
        TransitionCase{"RightTwiceFromFileOpensOption", {key(down), key(right), key(right)}, 2, 2, 0,
                       "Change DRIVE PORT  [PM PS SM SS ]"},
        TransitionCase{"EscInPullDownBackToTheBar", {key(down), key(right), key(esc)}, 1, 1, 0,
                       "FLASH DOWNLOAD Menu of MERIDOX"},
        TransitionCase{"TitleLetterInPullDownOnlyRedraws", {key(down), key(0x6800)}, 2, 0, 0,
                       "Open ROM Files (*.BIN)"},
        TransitionCase{"ClickOnTitleOpensIt", {click(12, 3)}, 2, 1, 0, "FLASH DOWNLOAD Menu of MERIDOX"},
        TransitionCase{"ClickOnHelpTitle", {click(30, 3)}, 2, 3, 0, "Help Menu of MERIDOX"},
        TransitionCase{"ClickOnAnotherTitleSwitches", {key(down), click(20, 3)}, 2, 2, 0,
                       "Change DRIVE PORT  [PM PS SM SS ]"},
        TransitionCase{"ClickOnTheOpenTitleChangesNothing", {key(down), key(down), click(5, 3)}, 2, 0, 1,
                       "DOS Command"},
        TransitionCase{"RightButtonNeverClicks", {click(12, 3, 2)}, 1, 0, 0, "File Menu of MERIDOX"},
        TransitionCase{"LeftWithRightHeldNeverClicks", {click(12, 3, 3)}, 1, 0, 0, "File Menu of MERIDOX"},
        TransitionCase{"ClickOutsideTheBarDoesNothing", {click(31, 3), click(12, 4)}, 1, 0, 0,
                       "File Menu of MERIDOX"},
        TransitionCase{"ClickOnFileItemRowOfFlashDoesNothing", {click(12, 3), click(8, 6)}, 2, 1, 0,
                       "FLASH DOWNLOAD Menu of MERIDOX"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
