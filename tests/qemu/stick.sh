#!/usr/bin/env bash
# The boot stick (scripts/build-stick.sh) on QEMU PCs, each booting the image
# from a USB stick, with the PC's serial line as a tmux pane (80x25) and the
# QEMU monitor on a pipe for the screen and the keyboard:
#   bios  SeaBIOS, a CD-ROM on PIIX IDE, MERIDOX.CFG: run=ROM.BIN /RUN and
#         console=ttyS0. The unattended run reaches the drive through the
#         ports and QEMU's drive refuses the download: failure and closing
#         lines, then the menu; Enter: MERIDOX again, whose File Open lists
#         ROM.BIN; Esc, Enter: the menu again; R restarts. The serial line
#         carries no byte above 0x7F, the frames in the line-drawing set.
#   uefi  OVMF with Secure Boot on and Microsoft's keys (Debian's signed shim,
#         GRUB and kernel), a CD-ROM on the q35's AHCI: the kernel refuses the
#         ports, the drive is reached through passthrough and the 512 KB image
#         goes to it in one command; P powers off.
#   usb   SeaBIOS, a CD-ROM behind usb-bot on EHCI (USB 2.0: 120 KB per
#         command), run=CD.BIN /RUN: MERIDOX starts once the drive is scanned,
#         finds it, raises its limit for the 512 KB image, which reaches the
#         drive in one command. Prints the time from power-on to MERIDOX with
#         the USB drive found (a figure, not a test).
#   vga   the stick as built (only comments in MERIDOX.CFG): MERIDOX on the
#         screen; a screenshot of its main screen (main-screen.png); Esc,
#         Enter and P on the PC's keyboard.
# Each boot holds /tmp/meridox-emulator.lock. TCG only.
# Usage: tests/qemu/stick.sh [work-dir [case...]]   (default build-qemu-stick, all)
set -uo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
work=${1:-$src/build-qemu-stick}
shift || true
cases=("$@")
((${#cases[@]})) || cases=(bios uefi usb vga)
mkdir -p "$work"
work=$(cd "$work" && pwd)
# The image is built as README tells a user: into a folder that does not exist
# yet, which gets its own kernel download and build.
stick_dir=$work/stick
out=$work/stick-test
rm -rf "$stick_dir" "$out" && mkdir -p "$out"
fail() {
  echo "STICK TEST FAILED: $*" >&2
  [ -n "${name:-}" ] && { echo "--- the serial line showed:"; history; echo "---"; } >&2
  exit 1
}

. scripts/packages.bash
install_packages qemu-system-x86 ovmf netpbm tmux xorriso mtools || fail "cannot install the tools"
# QEMU's drives are the maker's here.
bash scripts/build-stick.sh "$stick_dir" "-DMERIDOX_MAKER_VENDOR_ID=QEMU    " || fail "build-stick.sh"
cmake --build "$stick_dir/build" -j"$(nproc)" --target mkrom >/dev/null || fail "mkrom"
"$stick_dir/build/mkrom" --form bin --vendor "QEMU    " --product "QEMU DVD-ROM    " --revision "9.99" \
  -o "$out/ROM.BIN" >/dev/null || fail "mkrom"
"$stick_dir/build/mkrom" --form bin --vendor "QEMU    " --product "QEMU CD-ROM     " --revision "9.99" \
  -o "$out/CD.BIN" >/dev/null || fail "mkrom"
mkdir -p "$out/iso" && echo "MERIDOX test medium" > "$out/iso/README.TXT"
xorriso -as mkisofs -quiet -o "$out/cd.iso" "$out/iso" 2>/dev/null || fail "iso"

sock=meridox-stick-$$
t() { tmux -L "$sock" -f /dev/null "$@"; }
cleanup() {
  t kill-server >/dev/null 2>&1
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

screen() { t capture-pane -p -t "$name" 2>/dev/null; }
history() { t capture-pane -p -J -S -2000 -t "$name" 2>/dev/null | sed '/^$/N;/^\n$/D'; }
wait_for() {  # text seconds: on the serial line, scrolled off or not
  local i
  for ((i = 0; i < $2 * 4; ++i)); do
    history | grep -qF -- "$1" && return 0
    sleep 0.25
  done
  fail "$name: '$1' did not appear within $2 s"
}
wait_count() {  # text count seconds: on the serial line at least count times
  local i
  for ((i = 0; i < $3 * 4; ++i)); do
    [ "$(history | grep -cF -- "$1")" -ge "$2" ] && return 0
    sleep 0.25
  done
  fail "$name: '$1' did not appear $2 times within $3 s"
}
wait_screen() {  # text seconds: on the serial line's screen now
  local i
  for ((i = 0; i < $2 * 4; ++i)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.25
  done
  fail "$name: '$1' is not on the screen after $2 s"
}
expect() { history | grep -qF -- "$1" || fail "$name: missing: $1"; }
expect_re() { history | grep -qE -- "$1" || fail "$name: missing: /$1/"; }
expect_not() { history | grep -qF -- "$1" && fail "$name: unexpected: $1"; return 0; }
keys() { t send-keys -t "$name" "$@"; }
# QEMU's monitor on a local TCP port, through bash's /dev/tcp.
port=$((20000 + $$ % 20000))
monitor() { { exec 3<>"/dev/tcp/127.0.0.1/$port" && echo "$*" >&3 && sleep 1 && exec 3>&-; } 2>/dev/null; }

# stick CFG-LINE...: the built image with these MERIDOX.CFG lines (none: as
# shipped) and ROM.BIN, written as a user would, on the FAT partition at 1 MiB.
stick() {
  img=$out/$name.img
  cp "$stick_dir/meridox-stick.img" "$img"
  if (($#)); then
    printf '%s\r\n' "$@" > "$out/MERIDOX.CFG"
    MTOOLS_SKIP_CHECK=1 mcopy -o -i "$img@@1M" "$out/MERIDOX.CFG" ::/MERIDOX.CFG || fail "mcopy"
  fi
  MTOOLS_SKIP_CHECK=1 mcopy -o -i "$img@@1M" "$out/ROM.BIN" "$out/CD.BIN" :: || fail "mcopy"
}

# boot QEMU-ARGS...: QEMU in the pane $name; the stick on USB (xHCI) boots first.
boot() {
  rm -f "$out/$name.trace"
  local qemu="timeout --foreground 400 qemu-system-x86_64 -accel tcg -m 1024"
  qemu+=" -nodefaults -vga std -display none -no-reboot -chardev stdio,id=ser,signal=off -serial chardev:ser"
  qemu+=" -monitor tcp:127.0.0.1:$port,server=on,wait=off -device qemu-xhci,id=xhci"
  qemu+=" -drive if=none,id=stick,format=raw,file=$img -device usb-storage,bus=xhci.0,drive=stick,bootindex=0"
  qemu+=" -trace ide_atapi_cmd -D $out/$name.trace $*"
  # One emulator at a time on a shared machine: the timings start once QEMU does.
  t new-session -d -s "$name" -x 80 -y 25 \
    "flock /tmp/meridox-emulator.lock sh -c 'clear; echo QEMU-START; $qemu; echo QEMU-EXIT \$?; sleep 3600'"
  t set-option -t "$name" history-limit 5000 >/dev/null
  # Every byte the serial line carries.
  t pipe-pane -o -t "$name" "cat >$out/$name.bytes"
  wait_for QEMU-START 1800
  started=$(date +%s.%N)
}
finished() {  # the guest ended the run itself
  wait_for "QEMU-EXIT 0" 60
  echo "QEMU $name ran $(( $(date +%s) - ${started%.*} )) s"
  history > "$out/$name.serial.txt"
}
downloads_seen() { grep -cE 'ide_atapi_cmd .*cmd: 0xff' "$out/$name.trace"; }
drive_id="QEMU    QEMU DVD-ROM    2.5+"
menu="Enter = MERIDOX again    R = restart the PC    P = power off"

for name in "${cases[@]}"; do
  case $name in
  bios)
    stick "# the test's settings" "run=ROM.BIN /RUN" "console=ttyS0"
    boot -M pc -drive "file=$out/cd.iso,format=raw,if=ide,index=0,media=cdrom"
    wait_for "$menu" 240
    # No kernel driver holds the channels: the program's own ports find the drive.
    expect_re "^\[[0-9A-F]{2}\]\[EB\]\[14\] Primary   Master OK : QEMU    QEMU DVD-ROM    2\.5\+"
    expect "Found 1 Drive(s)"
    expect_not "IDE channel (0x1F0) is in use"
    expect_not "Master: /dev/"
    expect_not "Secure Boot"
    expect "[Primary   Master] $drive_id FAIL or FLASH-ROM Not Support ["
    expect "DOWNLOAD FAIL !! 1 OF 1 DRIVE(S) NOT FLASHED"
    [ "$(downloads_seen)" -eq 1 ] || fail "bios: $(downloads_seen) vendor downloads reached the drive, 1 expected"
    keys Enter
    wait_screen "File Menu of MERIDOX" 60
    keys f
    # The File menu's frame in the VT220's line-drawing set (tmux shows its
    # cells by their VT100 names).
    wait_screen "x Dos CMD x" 20
    keys o
    wait_screen "OPEN FILE" 20
    wait_screen "ROM.BIN" 20
    keys Escape
    wait_screen "File Menu of MERIDOX" 20
    keys Escape
    wait_screen "Exit MERIDOX Program ?" 20
    keys Enter
    # The second menu's own keys are read only once it shows (what came before
    # was meant for MERIDOX, and is dropped): on the line twice.
    wait_count "$menu" 2 20
    # Nothing was flashed OK: no restart asked for, though the menus end with status 1.
    expect_not "new firmware after a restart"
    keys r
    wait_for "Restarting." 20
    finished
    # MERIDOX runs there without a UTF-8 locale: nothing a VT220 cannot show.
    [ "$(LC_ALL=C grep -c $'[\x80-\xff]' "$out/$name.bytes")" = 0 ] || fail "bios: bytes above 0x7F on the serial line"
    grep -qF $'\e(0lqq' "$out/$name.bytes" || fail "bios: no frame in the line-drawing set on the serial line"
    ;;
  uefi)
    stick "run=ROM.BIN /RUN" "console=ttyS0"
    cp /usr/share/OVMF/OVMF_VARS_4M.ms.fd "$out/uefi-vars.fd"
    boot -M q35,smm=on -global driver=cfi.pflash01,property=secure,value=on \
      -drive "if=pflash,format=raw,unit=0,readonly=on,file=/usr/share/OVMF/OVMF_CODE_4M.secboot.fd" \
      -drive "if=pflash,format=raw,unit=1,file=$out/uefi-vars.fd" \
      -drive "file=$out/cd.iso,format=raw,if=none,id=acd,media=cdrom" -device ide-cd,bus=ide.0,drive=acd
    wait_for "$menu" 300
    # Secure Boot's lockdown refused the ports.
    expect "the kernel refuses programs the IDE ports (Secure Boot)"
    expect_re "^Primary   Master: /dev/sg[0-9]+ \(sr[0-9]+, ata[0-9]+\)"
    expect "[00][EB][14] Primary   Master OK : $drive_id"
    expect "[Primary   Master] $drive_id FAIL or FLASH-ROM Not Support [51][03]"
    expect_not "is larger than one command to this drive may carry"
    expect "DOWNLOAD FAIL !! 1 OF 1 DRIVE(S) NOT FLASHED"
    [ "$(downloads_seen)" -eq 1 ] || fail "uefi: $(downloads_seen) vendor downloads reached the drive, 1 expected"
    keys p
    wait_for "Powering off." 20
    finished
    ;;
  usb)
    stick "run=CD.BIN /RUN" "console=ttyS0"
    boot -M pc -device usb-ehci,id=ehci -device usb-bot,bus=ehci.0,id=bot \
      -drive "file=$out/cd.iso,format=raw,if=none,id=ucd,media=cdrom" -device scsi-cd,bus=bot.0,drive=ucd \
      -trace usb_msd_cmd_submit
    for ((i = 0; i < 240 * 10; ++i)); do
      history | grep -qE '^Primary   Master: /dev/sg[0-9]+ \(sr[0-9]+, usb [0-9.-]+\)' && break
      sleep 0.1
    done
    found=$(date +%s.%N)
    wait_for "$menu" 240
    expect_re '^Primary   Master: /dev/sg[0-9]+ \(sr[0-9]+, usb [0-9.-]+\)'
    expect "Found 1 Drive(s)"
    expect_re "^/dev/sg[0-9]+ \(sr[0-9]+, usb [0-9.-]+\): raised /sys/bus/scsi/devices/[0-9:]+/max_sectors from 240 to 1024 for this one command; put back after it"
    expect "[Primary   Master] QEMU    QEMU CD-ROM     2.5+ FAIL or FLASH-ROM Not Support [51][03]"
    expect_not "is larger than one command to this drive may carry"
    [ "$(grep -c 'usb_msd_cmd_submit .*data-len 524288$' "$out/$name.trace")" -eq 1 ] || fail "usb: the 512 KB image did not reach the drive in one command"
    echo "STICK usb: power-on to MERIDOX with the USB drive found: $(awk "BEGIN {printf \"%.1f\", $found - $started}") s"
    keys p
    wait_for "Powering off." 20
    finished
    ;;
  vga)
    stick
    boot -M pc -drive "file=$out/cd.iso,format=raw,if=ide,index=0,media=cdrom"
    # The main screen is up when its grey title bar is: pixel (20,18) of
    # 720x400 text mode, after the 15-byte header of QEMU's PPM.
    for ((i = 0; i < 120; ++i)); do
      sleep 2
      monitor "screendump $out/screen.ppm"
      sleep 1
      [ "$(od -An -tx1 -j $((15 + (18 * 720 + 20) * 3)) -N 3 "$out/screen.ppm" 2>/dev/null | tr -d ' ')" = a8a8a8 ] && break
    done
    ((i < 120)) || fail "vga: the main screen did not appear on the screen within 360 s"
    sleep 2
    monitor "screendump $out/screen.ppm"
    sleep 1
    pnmtopng "$out/screen.ppm" > "$out/main-screen.png" 2>/dev/null || fail "vga: pnmtopng"
    monitor "sendkey esc"
    sleep 2
    monitor "sendkey ret"
    sleep 4
    monitor "sendkey p"
    finished
    echo "screenshot: $out/main-screen.png"
    ;;
  *) fail "unknown case $name" ;;
  esac
  t kill-session -t "$name" 2>/dev/null
  echo "STICK $name PASSED"
done
echo "STICK TEST PASSED"
