/*
 * Turns raw terminal bytes, which may arrive in pieces of any size, into keystroke and mouse
 * events. feed only appends to buffer_; next picks a decoder by the first byte and then erases as
 * many bytes as that decoder reported in used. Escape decoders answer Done with an event, Skip for
 * bytes to drop without one, or NeedMore, which leaves the buffer as it is for a later call.
 * Registered sequences are tried before the built-in forms.
 */
#include "posix/terminal/decoder.h"

#include <algorithm>

#include "host/vgatext.h"

namespace {

void keyEvent(InputEvent& event, uint16_t keystroke) {
  // Clears the whole event, so one that is reused carries no mouse fields over from an earlier
  // report.
  event = InputEvent{};
  event.kind = InputEvent::Keystroke;
  event.keystroke = keystroke;
}

// Final byte of an xterm cursor-key sequence (CSI or SS3 form).
uint8_t cursorKeyScan(uint8_t final) {
  switch (final) {
    case 'A':
      return scanUp;
    case 'B':
      return scanDown;
    case 'C':
      return scanRight;
    case 'D':
      return scanLeft;
    case 'H':
      return scanHome;
    case 'F':
      return scanEnd;
    case 'P':
      return scanF1;
    case 'Q':
      return scanF1 + 1;
    case 'R':
      return scanF1 + 2;
    case 'S':
      return scanF1 + 3;
    default:
      return 0;
  }
}

// Number before "~" in the vt220 form.
uint8_t tildeKeyScan(int n) {
  // 16 is not used in this numbering, hence two ranges: 15 gives scanF1 + 4 and 17 gives scanF1 +
  // 5. A missing parameter arrives as -1 and ends in the default.
  switch (n) {
    case 1:
    case 7:
      return scanHome;
    case 2:
      return scanInsert;
    case 3:
      return scanDelete;
    case 4:
    case 8:
      return scanEnd;
    case 5:
      return scanPgUp;
    case 6:
      return scanPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(scanF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(scanF1 + 5 + n - 17);
    default:
      return 0;
  }
}

bool isLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

InputDecoder::InputDecoder() = default;

void InputDecoder::addKeySequence(const std::string& bytes, uint8_t scan) {
  // A one-byte entry would match the start of every escape sequence, and one without a leading Esc
  // would never be compared, as next sends only Esc input to the table.
  if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0x1B) return;
  table_.emplace_back(bytes, scan);
}

void InputDecoder::feed(const uint8_t* bytes, size_t count) { buffer_.insert(buffer_.end(), bytes, bytes + count); }

void InputDecoder::mouseEvent(InputEvent& event, int button, bool press, bool release, int column, int row) {
  event = InputEvent{};
  event.kind = InputEvent::Mouse;
  event.column = column - 1;  // the terminal counts from 1
  event.row = row - 1;
  static const uint16_t masks[4] = {1, 4, 2, 7};  // xterm left, middle, right, (unknown: all)
  uint16_t mask = masks[button & 3];
  // Button value 3 names no button: it can release (all of them, mask 7) but not press. With press
  // and release both false the event carries the position alone.
  if (press && (button & 3) != 3) event.pressed = mask;
  if (release) event.released = mask;
}

// The longest complete match wins, and the first one registered among equals. An entry that the
// whole buffer is only the beginning of sets longer instead.
InputDecoder::Result InputDecoder::decodeTable(InputEvent& event, size_t& used) {
  size_t best = 0;
  uint8_t bestScan = 0;
  bool longer = false;
  for (const auto& [seq, scan] : table_) {
    size_t n = seq.size();
    if (n <= buffer_.size()) {
      if (n > best && std::equal(seq.begin(), seq.end(), buffer_.begin(),
                                 [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; })) {
        best = n;
        bestScan = scan;
      }
    } else if (std::equal(buffer_.begin(), buffer_.end(), seq.begin(),
                          [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); })) {
      longer = true;
    }
  }
  // Even a complete match waits here, since the next byte may turn it into a longer entry.
  if (longer) return NeedMore;
  if (!best) return Skip;
  keyEvent(event, extendedKeystroke(bestScan));
  used = best;
  return Done;
}

InputDecoder::Result InputDecoder::decodeSgrMouse(InputEvent& event, size_t& used) {
  // ESC [ < button ; column ; row (M press | m release)
  int values[3] = {0, 0, 0};
  int field = 0;
  size_t i = 3;
  for (; i < buffer_.size(); ++i) {
    uint8_t c = buffer_[i];
    if (c >= '0' && c <= '9') {
      // The limit keeps a long run of digits from overflowing: no value gets past 99999.
      if (values[field] < 10000) values[field] = values[field] * 10 + (c - '0');
    } else if (c == ';' && field < 2) {
      ++field;
    } else if ((c == 'M' || c == 'm') && field == 2) {
      used = i + 1;
      int b = values[0];
      bool positionOnly = (b & (32 | 64)) != 0;  // motion or wheel
      // Only the low two bits name the button, so modifier bits drop out. ESC [ < 0 ; 10 ; 5 M is
      // a left press at column 9, row 4.
      mouseEvent(event, b & 3, c == 'M' && !positionOnly, c == 'm' && !positionOnly, values[1], values[2]);
      return Done;
    } else {
      used = i + 1;  // not a mouse report: drop what was read
      return Skip;
    }
  }
  return NeedMore;
}

InputDecoder::Result InputDecoder::decodeX10Mouse(InputEvent& event, size_t& used) {
  // ESC [ M then button, column and row, each plus 32
  if (buffer_.size() < 6) return NeedMore;
  used = 6;
  int b = buffer_[3] - 32;
  int column = buffer_[4] - 32, row = buffer_[5] - 32;
  if (b < 0) return Skip;
  bool positionOnly = (b & (32 | 64)) != 0;
  // This form does not say which button went up, so a release is passed on as all of them. Button
  // value 35 has bit 32 set as well and is plain motion.
  bool release = (b & 3) == 3;
  mouseEvent(event, b & 3, !release && !positionOnly, release && !positionOnly, column, row);
  return Done;
}

InputDecoder::Result InputDecoder::decodeCsi(InputEvent& event, size_t& used) {
  // ESC [ parameters intermediates final
  size_t i = 2;
  if (i < buffer_.size() && buffer_[i] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (buffer_.size() < 4) return NeedMore;
    used = 4;
    uint8_t c = buffer_[3];
    if (c < 'A' || c > 'E') return Skip;
    keyEvent(event, extendedKeystroke(static_cast<uint8_t>(scanF1 + c - 'A')));
    return Done;
  }
  // Replies such as ESC [ ? 1 ; 2 c are read to their final byte and dropped whole, so none of it
  // turns up as typed text.
  bool privateForm = i < buffer_.size() && buffer_[i] >= 0x3C && buffer_[i] <= 0x3F;
  int first = -1;
  for (; i < buffer_.size(); ++i) {
    uint8_t c = buffer_[i];
    if (c >= '0' && c <= '9') {
      if (first < 0) first = 0;
      if (first < 1000) first = first * 10 + (c - '0');
    } else if (c >= 0x3A && c <= 0x3F) {
      if (first < 0) first = 1;
      // Later parameters are modifiers (Shift, Ctrl): the BIOS key is the same.
      for (++i; i < buffer_.size() && buffer_[i] >= 0x30 && buffer_[i] <= 0x3F; ++i) {
      }
      // The outer loop steps forward again, so without this the final byte would be missed. In ESC
      // [ 1 ; 5 C the 5 is passed over and C still gives scanRight.
      --i;
    } else if (c >= 0x20 && c <= 0x2F) {
      // intermediate bytes
    } else if (c >= 0x40 && c <= 0x7E) {
      used = i + 1;
      if (privateForm) return Skip;
      uint8_t scan = 0;
      if (c == '~') scan = tildeKeyScan(first);
      else if (c == 'Z') {
        keyEvent(event, shiftTabKeystroke);
        return Done;
      } else scan = cursorKeyScan(c);
      if (!scan) return Skip;
      keyEvent(event, extendedKeystroke(scan));
      return Done;
    } else {
      // i is at least 2 here, so input is always used up. The byte left behind may itself be an
      // Esc that starts a new sequence.
      used = i;  // malformed: drop the broken introducer and go on with this byte
      return Skip;
    }
  }
  return NeedMore;
}

InputDecoder::Result InputDecoder::decodeEscape(InputEvent& event, size_t& used, bool timedOut) {
  size_t n = buffer_.size();
  if (n == 1) {
    if (!timedOut) return NeedMore;
    keyEvent(event, escKeystroke);
    used = 1;
    return Done;
  }
  Result r = decodeTable(event, used);
  if (r == Done) return Done;
  // After the time-out a half-matched table entry no longer holds up the built-in forms below.
  if (r == NeedMore && !timedOut) return NeedMore;

  uint8_t c = buffer_[1];
  if (c == '[') {
    if (n == 2) {
      if (!timedOut) return NeedMore;
      // Only the Esc is taken; the bracket stays in the buffer and the next call reads it as a
      // typed character.
      keyEvent(event, escKeystroke);
      used = 1;
      return Done;
    }
    if (buffer_[2] == '<') r = decodeSgrMouse(event, used);
    else if (buffer_[2] == 'M') r = decodeX10Mouse(event, used);
    else r = decodeCsi(event, used);
    if (r == NeedMore && timedOut) {  // a sequence that never finished
      // NeedMore means the decoder ran out of bytes, so the whole buffer belongs to the unfinished
      // sequence.
      used = n;
      return Skip;
    }
    return r;
  }
  if (c == 'O') {
    if (n == 2) {
      if (!timedOut) return NeedMore;
      keyEvent(event, extendedKeystroke(scanCodeOf('o')));  // Alt+O
      used = 2;
      return Done;
    }
    used = 3;
    uint8_t f = buffer_[2];
    if (f == 'M') {
      keyEvent(event, enterKeystroke);
      return Done;
    }
    uint8_t scan = cursorKeyScan(f);
    if (!scan) return Skip;
    keyEvent(event, extendedKeystroke(scan));
    return Done;
  }
  // Must come after the tests for [ and O, as O is a letter too and would hide the ESC O keys.
  if (isLetter(c)) {  // the terminal sends Alt with a letter as an Esc prefix
    keyEvent(event, extendedKeystroke(scanCodeOf(c)));
    used = 2;
    return Done;
  }
  // Esc followed by something else is the Esc key, and the second byte is decoded by itself. Of
  // two Escs in a row, the second waits for its own time-out.
  keyEvent(event, escKeystroke);
  used = 1;
  return Done;
}

// False has two meanings, told apart by used: 0 means the character is still incomplete, more
// means those bytes are dropped without an event.
bool InputDecoder::decodeUtf8(InputEvent& event, size_t& used, bool timedOut) {
  uint8_t lead = buffer_[0];
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1) {  // a stray continuation byte
    used = 1;
    return false;
  }
  if (buffer_.size() < length) {
    if (timedOut) used = buffer_.size();
    return false;
  }
  // Strips the length bits from the lead byte: 0xC3 0xA9 starts as 3, then 3 << 6 | 0x29 gives
  // 0xE9.
  uint32_t cp = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((buffer_[i] & 0xC0) != 0x80) {
      // Drops only the bytes before the bad one, which may start a character or sequence of its
      // own.
      used = i;
      return false;
    }
    cp = (cp << 6) | (buffer_[i] & 0x3F);
  }
  used = length;
  int b = unicodeToCp437(cp);
  if (b <= 0) return false;
  keyEvent(event, static_cast<uint16_t>(b));  // typed characters outside the keyboard have scan 0
  return true;
}

// One feed can hold several events, so call this until it returns false. Input that makes no event
// is skipped inside the loop.
bool InputDecoder::next(InputEvent& event, bool escTimedOut) {
  while (!buffer_.empty()) {
    size_t used = 0;
    uint8_t b = buffer_[0];
    bool produced = false;
    if (b == 0x1B) {
      Result r = decodeEscape(event, used, escTimedOut);
      if (r == NeedMore) return false;
      produced = r == Done;
    } else if (b >= 0x80) {
      produced = decodeUtf8(event, used, escTimedOut);
      if (!produced && used == 0) return false;
    } else {
      used = 1;
      produced = true;
      if (b == '\r' || b == '\n') keyEvent(event, enterKeystroke);
      else if (b == '\t') keyEvent(event, tabKeystroke);
      else if (b == 0x7F || b == 0x08) keyEvent(event, backspaceKeystroke);
      else if (b == 0) produced = false;  // Ctrl+Space: char 0 would read as an extended key
      else keyEvent(event, static_cast<uint16_t>(scanCodeOf(b) << 8 | b));
    }
    // Each path that gets here has set used to at least 1; with 0 the loop would look at the same
    // byte forever.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(used));
    if (produced) return true;
  }
  return false;
}
