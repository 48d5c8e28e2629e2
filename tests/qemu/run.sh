#!/usr/bin/env bash
# Boots QEMU PCs whose only program is MERIDOX, run unattended, and checks
# what it prints. QEMU's drives and Debian's kernel are implementations of the
# registers and of SCSI passthrough that we did not write.
#   ports  no kernel drivers: the real ioperm port back end against QEMU's PIIX
#          IDE (an ATA disk at index 0, CD-ROMs at 1 and 2, index 3 absent)
#   piix   ata_piix owns the IDE channels: the CD-ROMs (one without a medium)
#          are reached through SCSI generic passthrough; a 512 KB image
#          exceeds the 128 KB limit
#   ahci   a CD-ROM on ich9-ahci, libata loaded with force=max_sec_lba48, so
#          the 512 KB image goes to the drive in one command
#   usb    CD-ROMs behind usb-bot (usb-storage) on qemu-xhci (SuperSpeed: 1 MB
#          per command) and on usb-ehci (USB 2.0: 120 KB per command, which
#          MERIDOX raises for the 512 KB image and puts back)
#   gadget TALVERO drives of our own simulated model served by usbdrive through
#          the kernel's USB gadget framework (dummy_hcd) to its own usb-storage,
#          sr and sg: flashes that complete through the kernel, the 120 KB
#          limit and its lifting, a download sent exactly once whatever
#          signals MERIDOX gets, a drive that vanishes mid-download, a fault;
#          then the guest boots again onto the same flash files and history
#          (a host folder over virtio-9p): confirmed, and not taken.
#   wine   meridox.exe, the Windows build, under Wine in the guest against the
#          gadget's drives: the host's root file system is the guest's (read-only
#          over virtio-9p, with Wine already installed there) and a Wine prefix
#          prepared here is shared read-write: nothing to build or copy for the
#          guest, where a prefix takes minutes to create under TCG.
# Each passthrough guest of QEMU's drives runs MERIDOX twice: a 56 KB hex image, then a 512 KB
# binary image. QEMU's trace of the commands its drives received shows what
# reached them. TCG only (a nested /dev/kvm hangs the guest). Each boot holds
# /tmp/meridox-emulator.lock, so do not run this script under that lock.
# Usage: tests/qemu/run.sh [work-dir [scenario...]]   (default build-qemu, all)
# MERIDOX_WINDOWS_EXE: a meridox.exe (built for TALVERO's drives) for the wine
# scenario, instead of building one.
set -uo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
work=$(realpath -m "${1:-$src/build-qemu}")  # steps run from other folders
shift || true
scenarios=("$@")
((${#scenarios[@]})) || scenarios=(ports piix ahci usb gadget wine)
mkdir -p "$work"
fail() { echo "QEMU TEST FAILED: $*" >&2; exit 1; }

need=()
for tool in qemu-system-x86_64:qemu-system-x86 cpio:cpio xorriso:xorriso depmod:kmod objcopy:binutils ccache:ccache; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
if ((${#need[@]})); then
  . "$src/scripts/packages.bash"
  install_packages "${need[@]}" || fail "cannot install ${need[*]}"
fi

# A Debian kernel: its IDE, SCSI and USB drivers are modules, so the guest's
# init loads what each case needs.
. "$src/scripts/debian-kernel.bash"
debian_kernel "$work" || fail "no kernel"

# MERIDOX built statically, expecting QEMU's vendor identification (build)
# or, for the gadget's drives, TALVERO's (build-talvero, with usbdrive).
# The two differ only where the vendor id is compiled in: a compiler cache of
# their own, blind to the build folder's name, builds the second in seconds.
export CCACHE_DIR="$work/ccache" CCACHE_BASEDIR="$src" CCACHE_NOHASHDIR=1
static_build() {
  local dir=$1 vendor=$2
  shift 2
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERIDOX_STATIC=ON \
    -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
    -DMERIDOX_TESTS=OFF -DMERIDOX_BENCH=OFF "-DMERIDOX_MAKER_VENDOR_ID=$vendor" >/dev/null || fail "configure $dir"
  cmake --build "$dir" -j"$(nproc)" --target "$@" >/dev/null || fail "build $dir"
}
for name in "${scenarios[@]}"; do
  if [ "$name" = gadget ] || [ "$name" = wine ]; then static_build "$work/build-talvero" "TALVERO " meridox mkrom usbdrive; fi
  if [ "$name" != gadget ] && [ "$name" != wine ] && [ ! -v qemu_built ]; then static_build "$work/build" "QEMU    " meridox mkrom; qemu_built=1; fi
done
g++ -static -O2 -o "$work/init" "$src/tests/qemu/init.cpp" || fail "init build"

truncate -s 8M "$work/disk.img"
mkdir -p "$work/iso" && echo "MERIDOX test medium" > "$work/iso/README.TXT"
xorriso -as mkisofs -quiet -o "$work/cd.iso" "$work/iso" 2>/dev/null || fail "iso"

# The modules behind names, dependencies first, each once.
modules_for() {
  local m line seen=" "
  for m in "$@"; do
    while read -r _ line _; do
      [[ $seen == *" $line "* ]] && continue
      seen+="$line "
      echo "$line"
    done < <(modprobe -d "$work/kernel" -S "$kver" --show-depends "$m" | grep '^insmod')
  done
}

# boot NAME PRODUCT CONF-LINES QEMU-ARGS...: a guest whose ROM files name
# PRODUCT of $vendor, with MERIDOX of $bin; $populate ROOT adds more.
vendor="QEMU    " bin="$work/build" populate=
boot() {
  local name=$1 product=$2 conf=$3
  shift 3
  local root="$work/root-$name"
  # /tmp: the lock folder of a system without /run/lock (one drive, one MERIDOX).
  rm -rf "$root" && mkdir -p "$root/dev" "$root/proc" "$root/sys" "$root/lib/modules" "$root/tmp"
  cp "$work/init" "$root/init"
  cp "$bin/meridox" "$root/meridox"
  "$bin/mkrom" --form bin --vendor "$vendor" --product "$product" --revision "9.99" \
    -o "$root/ROM.BIN" >/dev/null || fail "mkrom"
  "$bin/mkrom" --form hex --vendor "$vendor" --product "$product" --revision "9.99" \
    -o "$root/ROM.OBJ" >/dev/null || fail "mkrom"
  [ -z "$populate" ] || "$populate" "$root"
  local line file
  : > "$root/init.conf"
  while IFS= read -r line; do
    if [[ $line == module\ * ]]; then
      file=${line#module }
      file=${file%% *}
      cp "$file" "$root/lib/modules/"
      line="module /lib/modules/$(basename "$file")${line#module "$file"}"
    fi
    echo "$line" >> "$root/init.conf"
  done <<< "$conf"
  mknod "$root/dev/console" c 5 1 2>/dev/null || true
  (cd "$root" && find . | cpio -o -H newc 2>/dev/null | gzip -1) > "$work/initrd-$name.gz" || fail "initramfs"

  log="$work/serial-$name.log"
  trace="$work/trace-$name.log"
  rm -f "$log" "$trace"
  local start status
  start=$(date +%s)
  # One emulator at a time on a shared machine.
  flock /tmp/meridox-emulator.lock timeout "${boot_seconds:-300}" qemu-system-x86_64 -M pc -accel tcg -m 512 -nodefaults -display none -no-reboot \
    -serial "file:$log" -device isa-debug-exit,iobase=0xf4,iosize=0x01 \
    -kernel "$kernel" -initrd "$work/initrd-$name.gz" -append 'console=ttyS0 panic=-1 quiet' \
    -trace ide_atapi_cmd -trace scsi_req_parsed -trace scsi_req_parse_bad -trace usb_msd_cmd_submit -D "$trace" "$@"
  status=$?
  echo "QEMU $name ran $(( $(date +%s) - start )) s, exit status $status"
  tr -d '\r' < "$log" > "$log.txt"
  sed -n '/^=== MERIDOX/,$p' "$log.txt"
  [ "$status" -eq 67 ] || fail "$name: the guest did not finish (QEMU exit status $status, 67 expected)"
  grep -q '^init: ' "$log.txt" && fail "$name: $(grep '^init: ' "$log.txt" | head -n 1)"
  return 0
}

# The menus on a pseudo-terminal need the terminal's description.
add_terminfo() {
  mkdir -p "$1/lib/terminfo/l"
  cp /lib/terminfo/l/linux "$1/lib/terminfo/l/" || fail "no terminfo for linux on this host"
}

# The output of the Nth MERIDOX run of the last boot.
run_output() { awk -v n="$1" '/^=== MERIDOX/ {k++} k == n' "$log.txt"; }
expect() { grep -qF -- "$2" <<< "$1" || fail "$name: missing from run output: $2"; }
expect_re() { grep -qE -- "$2" <<< "$1" || fail "$name: missing from run output: /$2/"; }
expect_not() { grep -qF -- "$2" <<< "$1" && fail "$name: unexpected in run output: $2"; return 0; }
count() { grep -cF -- "$2" <<< "$1"; }
# A wrapped note as one line, every run of blanks as one.
expect_words() {
  grep -qF -- "$(tr -s ' ' <<< "$2")" <<< "$(tr -s ' \n' ' ' <<< "$1")" || fail "$name: missing from run output: $2"
}
# Vendor downloads (0xFF) that reached QEMU's ATAPI or SCSI drives.
downloads_seen() { grep -cE 'ide_atapi_cmd .*cmd: 0xff|scsi_req_parse(d|_bad) .*command 255' "$trace"; }

fail_line() { echo "[$1] $2 FAIL or FLASH-ROM Not Support [51][03]"; }
ata_id="QEMU    QEMU DVD-ROM    2.5+"
scsi_id="QEMU    QEMU CD-ROM     2.5+"
ata_product="QEMU DVD-ROM    "
scsi_product="QEMU CD-ROM     "
too_large="vendor download refused: the image (512 KB) is larger than one command to this drive may carry"
too_large_re="vendor download refused: the image \\(512 KB\\) is larger than one command to this drive may carry"

# The gadget's drives: two of model A for the 56 KB hex image (the first one
# slow, the second one's new firmware never taking), one of model B for the
# 512 KB binary image, one of model R whose fault refuses the download. Each
# image leaves the other models alone.
gadget_drives='primary-master   cdrw product=CRW-4816A flash-size=57344 busy=4000 flash=pm.flash
primary-slave    cdrw product=CRW-4816A flash-size=57344 takes=never flash=ps.flash
secondary-master cdrw product=CRW-4816B flash=sm.flash
secondary-slave  cdrw product=CRW-4816R flash-size=57344 fault=refuse flash=ss.flash'
gadget_populate() {
  local root=$1
  cp "$bin/usbdrive" "$root/usbdrive"
  "$bin/mkrom" --form bin --product CRW-4816B --revision 9.99 -o "$root/ROM-B.BIN" >/dev/null || fail "mkrom"
  "$bin/mkrom" --form hex --product CRW-4816R --revision 9.99 -o "$root/ROM-R.OBJ" >/dev/null || fail "mkrom"
  # A drive of flash size 57,344 gets device addresses 0x2000-0xFFFF of the hex image.
  objcopy -I ihex -O binary "$root/ROM.OBJ" "$work/rom-a.bin" || fail "objcopy"
  tail -c 57344 "$work/rom-a.bin" > "$root/A.payload"
}

# The file a show step printed.
shown() { awk -v f="=== FILE $1" '$0 == f {on = 1; next} /^=== END$/ {on = 0} on' "$log.txt"; }

# The drives' folder (machine file, flash files) and the flash history are
# the host's, shared over virtio-9p, so that a second boot of the guest finds
# what the first one left.
gadget_share='mount 9p drives /drives trans=virtio,version=9p2000.L
env MERIDOX_HISTORY=/drives/history'
gadget_steps='start /usbdrive.out /usbdrive --log /usbdrive.log /drives/drives.conf
wait /usbdrive.out 1 READY 4
drives 4
run ROM.OBJ /RUN
compare /drives/pm.flash /A.payload
compare /drives/ps.flash /A.payload
exists /drives/sm.flash
exists /drives/ss.flash
run ROM-B.BIN /RUN
exists /drives/sm.flash
write /sys/bus/scsi/devices/*/max_sectors 1024
run ROM-B.BIN /RUN
compare /drives/sm.flash /ROM-B.BIN
run ROM-R.OBJ /RUN
exists /drives/ss.flash
runpty ROM.OBJ /RUN
wait /usbdrive.log 2 primary-master cdb=FF
sleep 300
signal meridox WINCH
sleep 300
signal meridox STOP
sleep 300
signal meridox CONT
sleep 300
signal meridox TERM
finish
stop usbdrive
show /usbdrive.log
drives 0
start /usbdrive2.out /usbdrive --log /usbdrive2.log /drives/drives.conf
wait /usbdrive2.out 1 READY 4
drives 4
runpty ROM.OBJ /RUN
wait /usbdrive2.log 1 primary-master cdb=FF
sleep 500
signal usbdrive KILL
finish
show /usbdrive2.log
exists /sys/kernel/config/usb_gadget/usbdrive.*
start /usbdrive3.out /usbdrive /drives/drives.conf
wait /usbdrive3.out 1 READY 4
stop usbdrive
exists /sys/kernel/config/usb_gadget/usbdrive.*
exists /run/usbdrive/*'

gadget_scenario() {
  vendor="TALVERO " bin="$work/build-talvero" populate=gadget_populate
  # The refusing drive's line on the simulated bus, where it is the only drive.
  local sim="$work/gadget-sim" sim_line
  rm -rf "$sim" && mkdir -p "$sim"
  "$bin/mkrom" --form hex --product CRW-4816R --revision 9.99 -o "$sim/ROM-R.OBJ" >/dev/null || fail "mkrom"
  grep CRW-4816R <<< "$gadget_drives" | sed 's/^secondary-slave /primary-master /' > "$sim/machine.conf"
  sim_line=$(cd "$sim" && MERIDOX_MACHINE=machine.conf "$bin/meridox" ROM-R.OBJ /RUN | grep '^\[Primary   Master\] ')
  sim_line=${sim_line#"[Primary   Master] "}
  [ -n "$sim_line" ] || fail "gadget: no drive line from the simulated bus"
  local share="$work/gadget-drives" modules
  rm -rf "$share" && mkdir -p "$share" && echo "$gadget_drives" > "$share/drives.conf"
  local share_args=(-fsdev "local,id=drives,path=$share,security_model=none" -device virtio-9p-pci,fsdev=drives,mount_tag=drives)
  modules=$(for m in $(modules_for virtio_pci 9pnet_virtio 9p dummy_hcd libcomposite usb_f_fs usb_storage sr_mod sg); do
    echo "module $m"
  done)
  boot gadget "CRW-4816A" "$modules
$gadget_share
$gadget_steps" "${share_args[@]}"
  local a="TALVERO CRW-4816A       " all history
  all=$(cat "$log.txt")
  history=$(cat "$share/history") || fail "gadget: no flash history in the drives' folder"
  # All in one boot: nothing confirmed, nothing found not taken.
  grep -qE '\| (CONFIRMED|NOT TAKEN)$' <<< "$history" && fail "gadget: a flash confirmed in the boot that made it"
  out=$(run_output 1)
  expect_re "$out" '^Secondary Slave : /dev/sg[0-9]+ \(sr[0-9]+, usb [0-9.-]+\)$'
  expect "$out" "[Primary   Master] ${a}1.00 OK"
  expect "$out" "[Primary   Slave ] ${a}1.00 OK"
  expect_not "$out" "[Secondary "
  expect "$out" "DOWNLOAD OK !! RESET YOUR PC !!"
  expect "$out" "MERIDOX-EXIT-STATUS 1"
  expect "$all" "=== SAME /drives/pm.flash /A.payload"
  expect "$all" "=== SAME /drives/ps.flash /A.payload"
  # A drive that never received a download has no flash file.
  [ "$(count "$all" "=== ABSENT /drives/sm.flash")" -eq 1 ] || fail "gadget: model B's drive got a flash file before its image"
  [ "$(count "$all" "=== ABSENT /drives/ss.flash")" -eq 2 ] || fail "gadget: the refusing drive wrote a flash file"
  # 512 KB over usb-storage's 120 KB: MERIDOX, root in the guest, raises the
  # limit for the command; then, raised by hand, it fits as it is.
  out=$(run_output 2)
  expect_re "$out" "^/dev/sg[0-9]+ \(sr[0-9]+, usb [0-9.-]+\): raised /sys/bus/scsi/devices/[0-9:]+/max_sectors from 240 to 1024 for this one command; put back after it$"
  expect "$out" "[Secondary Master] TALVERO CRW-4816B       1.00 OK"
  expect "$out" "MERIDOX-EXIT-STATUS 1"
  # Run 1's flashes, seen in the boot that made them: waiting for a restart.
  expect_words "$out" "[Primary   Master] TALVERO CRW-4816A: flashed 9.99 on $(flashed_on "Primary   Master") from ROM.OBJ, the PC has not been restarted since: power it off and on to run the new firmware."
  expect_words "$out" "[Primary   Slave ] TALVERO CRW-4816A: flashed 9.99 on $(flashed_on "Primary   Slave ") from ROM.OBJ, the PC has not been restarted since"
  out=$(run_output 3)
  expect_not "$out" "raised /sys/"
  # Flashed in this boot of the guest by run 2: still the old revision.
  expect "$out" "[Secondary Master] TALVERO CRW-4816B       1.00 OK"
  expect "$out" "DOWNLOAD OK !! RESET YOUR PC !!"
  expect "$out" "MERIDOX-EXIT-STATUS 1"
  expect "$all" "=== SAME /drives/sm.flash /ROM-B.BIN"
  out=$(run_output 4)
  expect "$out" "[Secondary Slave ] $sim_line"
  expect "$out" "DOWNLOAD FAIL !! 1 OF 1 DRIVE(S) NOT FLASHED"
  expect "$out" "MERIDOX-EXIT-STATUS 2"
  # On a terminal: a window change, a stop and a continue, then SIGTERM while
  # the drive programs its flash. The drive gets the command once.
  out=$(run_output 5)
  # Flashed in this boot of the guest by run 1: still the old revision.
  expect "$out" "[Primary   Master] ${a}1.00 OK"
  expect "$out" "DOWNLOAD STOPPED !! 1 DRIVE(S) FLASHED"
  expect "$out" "MERIDOX-EXIT-STATUS 2"
  expect_not "$out" "[Primary   Slave ] $a"
  # Both stops (the second while the host still enumerates) end within seconds.
  [ "$(grep -cE "^=== STOPPED usbdrive status 0 after [0-9]{1,4} ms$" <<< "$all")" -eq 2 ] ||
    fail "gadget: usbdrive did not end with status 0 within 10 s of SIGTERM"
  local served drive n
  served=$(shown /usbdrive.log)
  expect_re "$served" '^primary-master cdb=FF( [0-9A-F]{2}){11} out 57344$'
  expect_re "$served" '^secondary-master cdb=FF( [0-9A-F]{2}){11} out 524288$'
  for drive in primary-master:2 primary-slave:1 secondary-master:2 secondary-slave:1; do
    n=$(grep -c "^${drive%:*} cdb=FF " <<< "$served")
    [ "$n" -eq "${drive#*:}" ] || fail "gadget: ${drive%:*} received $n vendor downloads, ${drive#*:} expected"
  done
  # The drive vanishes mid-download.
  out=$(run_output 6)
  # (On the terminal the first line after the screen follows its last escape sequence.)
  expect_re "$out" "/dev/sg[0-9]+ \(sr[0-9]+, usb [0-9.-]+\): vendor download failed: host adapter error DID_ERROR \(0x07\)$"
  expect_not "$out" "[Primary   Master] ${a}1.00 OK"
  expect_not "$out" "DOWNLOAD OK"
  expect "$out" "MERIDOX-EXIT-STATUS 2"
  # The killed one's gadget stays until the next usbdrive removes it; a stopped one leaves nothing.
  expect "$all" "=== EXISTS /sys/kernel/config/usb_gadget/usbdrive.*"
  expect "$all" "=== ABSENT /sys/kernel/config/usb_gadget/usbdrive.*"
  expect "$all" "=== ABSENT /run/usbdrive/*"

  # The guest boots again (a new boot id) onto the same flash files and history.
  populate=gadget_restart_populate
  boot gadget-restart "CRW-4816A" "$modules
$gadget_share
start /usbdrive.out /usbdrive /drives/drives.conf
wait /usbdrive.out 1 READY 4
drives 4
run --list
run --list
run --history
show /drives/history
stop usbdrive" "${share_args[@]}"
  vendor="QEMU    " bin="$work/build" populate=
  local ok
  out=$(run_output 1)
  expect_words "$out" "[Primary   Master] TALVERO CRW-4816A now runs 9.99, as flashed on $(flashed_on "Primary   Master") from ROM.OBJ."
  expect_words "$out" "[Secondary Master] TALVERO CRW-4816B now runs 9.99, as flashed on $(flashed_on "Secondary Master") from ROM-B.BIN."
  expect_words "$out" "[Primary   Slave ] TALVERO CRW-4816A still runs 1.00 after a restart (flashed 9.99 on $(flashed_on "Primary   Slave ") from ROM.OBJ): switch the PC off fully"
  expect_re "$out" "^\[Primary   Master\] ${a}9\.99 .*/dev/sg[0-9]+ \(sr[0-9]+, usb [0-9.-]+\)$"
  expect_re "$out" "^\[Primary   Slave \] ${a}1\.00 .*NOT TAKEN"
  expect "$out" "MERIDOX-EXIT-STATUS 0"
  # Found so once: the next start says nothing more of it and appends nothing.
  out=$(run_output 2)
  expect_not "$out" " now runs "
  expect_not "$out" " still runs "
  expect_re "$out" "^\[Primary   Slave \] ${a}1\.00 .*NOT TAKEN"
  # Each drive's newest OK attempt gets one line for it, in the new boot, and
  # --history shows the attempt so.
  history=$(shown /drives/history)
  local shows boot1 drive found state
  shows=$(run_output 3)
  expect "$shows" "MERIDOX-EXIT-STATUS 0"
  boot1=$(head -n 1 <<< "$history" | grep -oE '\| boot [^ ]+ \|')
  for drive in "Primary   Master:CONFIRMED:confirmed" "Secondary Master:CONFIRMED:confirmed" \
    "Primary   Slave :NOT TAKEN:NOT TAKEN"; do
    IFS=: read -r drive found state <<< "$drive"
    ok=$(grep -F "| $drive |" <<< "$history" | grep -E '\| OK$' | tail -n 1 | grep -oE '\| attempt [^ ]+ \|')
    [ -n "$ok" ] || fail "gadget: no OK attempt of [$drive] in the history"
    n=$(grep -F "$ok" <<< "$history" | grep -cF "| $found")
    [ "$n" -eq 1 ] || fail "gadget: [$drive]'s $ok has $n $found lines, 1 expected"
    grep -F "$ok" <<< "$history" | grep -F "| $found" | grep -qF "$boot1" && fail "gadget: [$drive]: $found in the boot that flashed it"
    grep -F "$ok" <<< "$shows" | grep -qE "\| OK, $state\$" || fail "gadget: --history does not show [$drive]'s $ok as OK, $state"
  done
  grep -F "| Secondary Slave  |" <<< "$history" | grep -qE '\| (CONFIRMED|NOT TAKEN)$' &&
    fail "gadget: the refusing drive's attempt got a confirmation line"
  return 0
}
gadget_restart_populate() { cp "$bin/usbdrive" "$1/usbdrive"; }
# The day of the newest OK attempt of a position in $history.
flashed_on() { grep -F "| $1 |" <<< "$history" | grep -E '\| OK$' | tail -n 1 | cut -c1-10; }

# ---- Windows: meridox.exe under Wine -------------------------------------------------

# The gadget's drive of each model as the CD-ROM drives D:, E: and F: of the
# prefix: a folder for the letter, the device for "X::", and the registry
# value that makes the letter a CD-ROM drive (no udisks in the guest to say so).
wine_drives='primary-master   cdrw product=CRW-4816A flash-size=57344 flash=pm.flash
primary-slave    cdrw product=CRW-4816B flash=ps.flash
secondary-master cdrw product=CRW-4816R flash-size=57344 fault=refuse flash=sm.flash'
wine_letters=(d e f)
wine_prefix() {
  local prefix=$1 i letter
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$prefix/system.reg" ]; then
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || fail "wine: wineboot"
  fi
  for i in "${!wine_letters[@]}"; do
    letter=${wine_letters[$i]}
    /usr/lib/wine/wine64 reg add 'HKLM\Software\Wine\Drives' /v "$letter:" /d cdrom /f >/dev/null 2>&1 ||
      fail "wine: reg add"
    ln -sfn /tmp "$prefix/dosdevices/$letter:"
    ln -sfn "/dev/sr$i" "$prefix/dosdevices/$letter::"
  done
  /usr/lib/wine/wineserver -w
  unset WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
}
wine_populate() {
  local root=$1
  cp "$bin/usbdrive" "$root/usbdrive"
  cp "$winexe" "$root/meridox.exe"
  "$bin/mkrom" --form bin --product CRW-4816B --revision 9.99 -o "$root/ROM-B.BIN" >/dev/null || fail "mkrom"
  "$bin/mkrom" --form hex --product CRW-4816R --revision 9.99 -o "$root/ROM-R.OBJ" >/dev/null || fail "mkrom"
  objcopy -I ihex -O binary "$root/ROM.OBJ" "$work/rom-a.bin" || fail "objcopy"
  tail -c 57344 "$work/rom-a.bin" > "$root/A.payload"
  mkdir -p "$root/drives" && echo "$wine_drives" > "$root/drives/drives.conf"
}
wine_scenario() {
  if [ ! -x /usr/lib/wine/wine64 ]; then
    . "$src/scripts/packages.bash"
    install_packages wine64 || fail "cannot install wine64"
  fi
  local prefix="$work/wineprefix" winbuild="$work/build-windows-talvero"
  winexe=${MERIDOX_WINDOWS_EXE:-}
  if [ -z "$winexe" ]; then
    bash "$src/scripts/build-windows.sh" "$winbuild" "-DMERIDOX_MAKER_VENDOR_ID=TALVERO " >/dev/null ||
      fail "wine: build-windows"
    winexe=$winbuild/meridox.exe
  fi
  wine_prefix "$prefix"
  # The refusing drive's line on the Linux build's simulated bus.
  local sim="$work/wine-sim"
  rm -rf "$sim" && mkdir -p "$sim"
  "$work/build-talvero/mkrom" --form hex --product CRW-4816R --revision 9.99 -o "$sim/ROM-R.OBJ" >/dev/null || fail "mkrom"
  grep CRW-4816R <<< "$wine_drives" | sed 's/^secondary-master /primary-master /' > "$sim/machine.conf"
  wine_refusal=$(cd "$sim" && MERIDOX_MACHINE=machine.conf "$work/build-talvero/meridox" ROM-R.OBJ /RUN | grep '^\[Primary   Master\] ')
  wine_refusal=${wine_refusal#"[Primary   Master] "}
  [ -n "$wine_refusal" ] || fail "wine: no drive line from the simulated bus"
  local run="runin /host /mnt /usr/lib/wine/wine64 /mnt/meridox.exe"
  conf=$(for m in $(modules_for virtio_pci 9pnet_virtio 9p dummy_hcd libcomposite usb_f_fs usb_storage sr_mod sg); do
      echo "module $m"
    done
    cat <<EOF
start /usbdrive.out /usbdrive --log /usbdrive.log /drives/drives.conf
wait /usbdrive.out 1 READY 3
drives 3
mount 9p hostroot /host ro,trans=virtio,version=9p2000.L,cache=loose
mount tmpfs tmpfs /host/tmp
mount tmpfs tmpfs /host/run
mount proc proc /host/proc
mount sysfs sysfs /host/sys
mount devtmpfs devtmpfs /host/dev
mount 9p prefix /host$prefix trans=virtio,version=9p2000.L
bind / /host/mnt
chmod /host/dev/sr* 666
env WINEPREFIX=$prefix
env WINEDEBUG=-all
env WINEDLLOVERRIDES=mscoree,mshtml=
env HOME=/tmp
startin /host /mnt /wineserver.out /usr/lib/wine/wineserver -p -f
$run ROM.OBJ /RUN
compare /drives/pm.flash /A.payload
$run ROM-R.OBJ /RUN
exists /drives/sm.flash
$run ROM-B.BIN /RUN
exists /drives/ps.flash
write /sys/bus/scsi/devices/*/max_sectors 1024
$run ROM-B.BIN /RUN
compare /drives/ps.flash /ROM-B.BIN
stop wineserver
show /usbdrive.log
EOF
  )
  vendor="TALVERO " bin="$work/build-talvero" populate=wine_populate boot_seconds=900
  boot wine "CRW-4816A" "$conf" -m 1024 \
    -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
    -fsdev "local,id=prefix,path=$prefix,security_model=none" -device virtio-9p-pci,fsdev=prefix,mount_tag=prefix
  vendor="QEMU    " bin="$work/build" populate=
  unset boot_seconds
  # Wine does not answer StorageAdapterProperty, so the limit is unknown:
  # labels carry the SCSI address only, and nothing is refused beforehand.
  local label='[DEF]: \([0-9]+:[0-9]+:[0-9]+:[0-9]+\)' position='(Primary   Master|Primary   Slave |Secondary Master)'
  local all served n
  all=$(cat "$log.txt")
  out=$(run_output 1)
  [ "$(grep -cE "^$position: $label\$" <<< "$out")" -eq 3 ] || fail "wine: the three drive letters are not placed"
  expect_re "$out" "^$label: no exclusive access to the drive \(.*\(error 50\)\); keep other programs away from the drive during the flash; flashing all the same\$"
  expect_re "$out" "^\[$position\] TALVERO CRW-4816A       1\.00 OK\$"
  expect "$out" "DOWNLOAD OK !! RESET YOUR PC !!"
  expect "$out" "MERIDOX-EXIT-STATUS 1"
  expect "$all" "=== SAME /drives/pm.flash /A.payload"
  # The refusing drive: the line of the Linux build's simulated PC.
  out=$(run_output 2)
  expect "$out" "] $wine_refusal"
  expect "$out" "DOWNLOAD FAIL !! 1 OF 1 DRIVE(S) NOT FLASHED"
  expect "$out" "MERIDOX-EXIT-STATUS 2"
  expect "$all" "=== ABSENT /drives/sm.flash"
  # 512 KB beyond usb-storage's 120 KB: the kernel refuses it before it
  # reaches the drive (EIO), which Wine reports as ERROR_NOT_READY: from
  # Windows' side the command may have gone out. The drive's log below shows
  # it did not.
  out=$(run_output 3)
  expect_re "$out" "^$label: vendor download failed: .*; Windows did not say how much one command to this drive may carry, and 524288 bytes may be more\$"
  expect_not "$out" "DOWNLOAD OK"
  expect "$out" "MERIDOX-EXIT-STATUS 2"
  expect "$all" "=== ABSENT /drives/ps.flash"
  # With the limit raised it flashes.
  out=$(run_output 4)
  expect_re "$out" "^\[$position\] TALVERO CRW-4816B       1\.00 OK\$"
  expect "$out" "MERIDOX-EXIT-STATUS 1"
  expect "$all" "=== SAME /drives/ps.flash /ROM-B.BIN"
  # Each drive got the vendor command exactly once, whole.
  served=$(shown /usbdrive.log)
  expect_re "$served" '^primary-master cdb=FF( [0-9A-F]{2}){11} out 57344$'
  expect_re "$served" '^primary-slave cdb=FF( [0-9A-F]{2}){11} out 524288$'
  for drive in primary-master primary-slave secondary-master; do
    n=$(grep -c "^$drive cdb=FF " <<< "$served")
    [ "$n" -eq 1 ] || fail "wine: $drive received $n vendor downloads, 1 expected"
  done
}

for name in "${scenarios[@]}"; do
  case $name in
  ports)
    # Then one drive, one MERIDOX: a second run while MERIDOX's menus (on a
    # pseudo-terminal, terminfo from this host) hold both channels leaves
    # them out untouched, names the holder and counts them as not flashed.
    populate=add_terminfo
    boot ports "$ata_product" "run ROM.BIN /RUN
env TERM=linux
runpty ROM.BIN
wait /pty.out 1 SELECT DRIVE
run ROM.BIN /RUN
signal meridox TERM
finish" \
      -drive "file=$work/disk.img,format=raw,if=ide,index=0" \
      -drive "file=$work/cd.iso,format=raw,if=ide,index=1,media=cdrom" \
      -drive "file=$work/cd.iso,format=raw,if=ide,index=2,media=cdrom"
    out=$(run_output 1)
    # The ATA disk answers DEVICE RESET without the ATAPI signature.
    expect_re "$out" '^\[[0-9A-F]{2}\]\[00\]\[00\] Primary   Master NOT  $'
    expect_re "$out" '^\[[0-9A-F]{2}\]\[EB\]\[14\] Primary   Slave  OK : QEMU    QEMU DVD-ROM    2\.5\+$'
    expect_re "$out" '^\[[0-9A-F]{2}\]\[EB\]\[14\] Secondary Master OK : QEMU    QEMU DVD-ROM    2\.5\+$'
    expect_re "$out" '^\[[0-9A-F]{2}\]\[[0-9A-F]{2}\]\[[0-9A-F]{2}\] Secondary Slave  NOT  $'
    expect "$out" "Found 2 Drive(s)"
    expect "$out" "SELECT DRIVE [Primary   Slave ] $ata_id"
    expect "$out" "[Primary   Slave ] $ata_id FAIL or FLASH-ROM Not Support [41][03]"
    # The refusal empties the store: the second drive of the model is skipped.
    expect "$out" "[Secondary Master] $ata_id SKIPPED, ROM FILE NOT OPENED !!"
    expect "$out" "DOWNLOAD FAIL !! 2 OF 2 DRIVE(S) NOT FLASHED"
    expect "$out" "MERIDOX-EXIT-STATUS 2"
    expect_not "$out" "Master: /dev/"
    [ "$(count "$out" "FAIL or FLASH-ROM")" -eq 1 ] || fail "ports: expected one download attempt (the refusal empties the store)"
    out=$(run_output 2)
    expect_re "$out" '^Primary IDE channel \(0x1F0\): in use by MERIDOX pid [0-9]+ \(/tmp/meridox-ide-0x1f0\.lock\); its drives are left out\.$'
    expect_re "$out" '^Secondary IDE channel \(0x170\): in use by MERIDOX pid [0-9]+ \(/tmp/meridox-ide-0x170\.lock\); its drives are left out\.$'
    expect "$out" "Found 0 Drive(s)"
    expect "$out" "[Primary IDE channel (0x1F0)] LEFT OUT, NOT FLASHED !!"
    expect "$out" "[Secondary IDE channel (0x170)] LEFT OUT, NOT FLASHED !!"
    expect "$out" "DOWNLOAD FAIL !! 2 OF 2 DRIVE(S) NOT FLASHED"
    expect "$out" "MERIDOX-EXIT-STATUS 2"
    # Only the first run's one attempt reached a drive: the second sent nothing.
    [ "$(downloads_seen)" -eq 1 ] || fail "ports: $(downloads_seen) vendor downloads reached the drives, 1 expected"
    out=$(run_output 3)
    expect "$out" "Found 2 Drive(s)"
    populate=
    ;;
  piix)
    conf=$(for m in $(modules_for sr_mod sg ata_piix); do echo "module $m"; done; echo "drives 2"
      echo "run ROM.OBJ /RUN"; echo "run ROM.BIN /RUN"; echo "run /LIST")
    boot piix "$ata_product" "$conf" \
      -drive "file=$work/disk.img,format=raw,if=ide,index=0" \
      -drive "file=$work/cd.iso,format=raw,if=ide,index=1,media=cdrom" \
      -drive "if=ide,index=2,media=cdrom"
    for n in 1 2; do
      out=$(run_output $n)
      expect "$out" "Primary IDE channel (0x1F0) is in use by kernel driver ata_piix; leaving it alone."
      expect "$out" "Secondary IDE channel (0x170) is in use by kernel driver ata_piix; leaving it alone."
      # The disk (sg of type 0) is left out; each CD-ROM keeps its cable position.
      expect_re "$out" '^Primary   Slave : /dev/sg[0-9]+ \(sr[0-9]+, ata1\)$'
      expect_re "$out" '^Secondary Master: /dev/sg[0-9]+ \(sr[0-9]+, ata2\)$'
      expect_not "$out" "Primary   Master: /dev/"
      expect "$out" "[FF][FF][FF] Primary   Master NOT  "
      expect "$out" "[00][EB][14] Primary   Slave  OK : $ata_id"
      expect "$out" "[00][EB][14] Secondary Master OK : $ata_id"
      expect "$out" "[FF][FF][FF] Secondary Slave  NOT  "
      expect "$out" "Found 2 Drive(s)"
      expect "$out" "MERIDOX-EXIT-STATUS 2"
    done
    out=$(run_output 1)
    expect "$out" "$(fail_line "Primary   Slave " "$ata_id")"
    expect "$out" "$(fail_line "Secondary Master" "$ata_id")"
    expect_not "$out" "$too_large"
    out=$(run_output 2)
    expect_re "$out" "^/dev/sg[0-9]+ \(sr[0-9]+, ata1\): $too_large_re \(128 KB\); nothing was sent\. To lift the limit, start Linux with the kernel parameter libata\.force=max_sec_lba48"
    expect "$out" "$(fail_line "Primary   Slave " "$ata_id")"
    # The refusal came before any data, so the program emptied its store.
    [ "$(count "$out" "FAIL or FLASH-ROM")" -eq 1 ] || fail "piix: the 512 KB image was tried on more than one drive"
    [ "$(downloads_seen)" -eq 2 ] || fail "piix: $(downloads_seen) vendor downloads reached the drives, 2 (hex only) expected"
    # No D-Bus in the static build: one line, and the flash goes on. The
    # history goes to root's, /var/lib/meridox/history, on the initramfs.
    expect "$out" "Sleep and shutdown are not held off during the flash (this build has no D-Bus to ask logind)."
    expect_not "$out" "Flash history not written"
    out=$(run_output 3)
    expect "$out" "[Primary   Master] NO ATAPI DRIVE"
    expect_re "$out" '^\[Primary   Slave \] QEMU    QEMU DVD-ROM    2\.5\+ QEMU DRIVE +/dev/sg[0-9]+ \(sr[0-9]+, ata1\)$'
    expect_re "$out" '^\[Secondary Master\] QEMU    QEMU DVD-ROM    2\.5\+ QEMU DRIVE +/dev/sg[0-9]+ \(sr[0-9]+, ata2\)$'
    expect "$out" "[Secondary Slave ] NO ATAPI DRIVE"
    expect "$out" "Found 2 Drive(s)"
    expect "$out" "MERIDOX-EXIT-STATUS 0"
    ;;
  ahci)
    conf=$(for m in $(modules_for sr_mod sg ahci); do
        if [[ $m == */libata.ko ]]; then echo "module $m force=max_sec_lba48"; else echo "module $m"; fi
      done
      echo "drives 1"; echo "run ROM.OBJ /RUN"; echo "run ROM.BIN /RUN")
    boot ahci "$ata_product" "$conf" \
      -device ich9-ahci,id=ahci \
      -drive "file=$work/cd.iso,format=raw,if=none,id=acd,media=cdrom" -device ide-cd,bus=ahci.0,drive=acd
    for n in 1 2; do
      out=$(run_output $n)
      # The PIIX channels are free and reachable but empty: their positions go to the kernel's drive.
      expect_not "$out" "IDE channel"
      expect_re "$out" '^Primary   Master: /dev/sg[0-9]+ \(sr[0-9]+, ata[0-9]+\)$'
      expect "$out" "[00][EB][14] Primary   Master OK : $ata_id"
      expect "$out" "[FF][FF][FF] Primary   Slave  NOT  "
      expect "$out" "Found 1 Drive(s)"
      expect "$out" "$(fail_line "Primary   Master" "$ata_id")"
      expect_not "$out" "$too_large"
      expect "$out" "MERIDOX-EXIT-STATUS 2"
    done
    # Both images reached the drive, each in one command.
    [ "$(downloads_seen)" -eq 2 ] || fail "ahci: $(downloads_seen) vendor downloads reached the drive, 2 expected"
    ;;
  usb)
    conf=$(for m in $(modules_for sr_mod sg xhci_pci ehci_pci usb_storage); do echo "module $m"; done; echo "drives 2"
      echo "run ROM.OBJ /RUN"; echo "show /sys/bus/scsi/devices/*/max_sectors"; echo "run ROM.BIN /RUN"
      echo "show /sys/bus/scsi/devices/*/max_sectors")
    boot usb "$scsi_product" "$conf" \
      -device qemu-xhci,id=xhci -device usb-ehci,id=ehci \
      -device usb-bot,bus=ehci.0,id=bot2 \
      -drive "file=$work/cd.iso,format=raw,if=none,id=ucd2,media=cdrom" -device scsi-cd,bus=bot2.0,drive=ucd2 \
      -device usb-bot,bus=xhci.0,id=bot3 \
      -drive "file=$work/cd.iso,format=raw,if=none,id=ucd3,media=cdrom" -device scsi-cd,bus=bot3.0,drive=ucd3
    for n in 1 2; do
      out=$(run_output $n)
      expect_re "$out" '^Primary   Master: /dev/sg[0-9]+ \(sr[0-9]+, usb [0-9]+-[0-9.]+\)$'
      expect_re "$out" '^Primary   Slave : /dev/sg[0-9]+ \(sr[0-9]+, usb [0-9]+-[0-9.]+\)$'
      expect "$out" "[00][EB][14] Primary   Master OK : $scsi_id"
      expect "$out" "[00][EB][14] Primary   Slave  OK : $scsi_id"
      expect "$out" "Found 2 Drive(s)"
      expect "$out" "$(fail_line "Primary   Master" "$scsi_id")"
      expect "$out" "$(fail_line "Primary   Slave " "$scsi_id")"
      expect "$out" "MERIDOX-EXIT-STATUS 2"
    done
    expect_not "$(run_output 1)" "$too_large"
    # The SuperSpeed drive takes 1 MB in one command, the USB 2.0 one 120 KB:
    # MERIDOX (root in the guest) raises the latter's limit for the command.
    out=$(run_output 2)
    expect_not "$out" "$too_large"
    expect_re "$out" "^/dev/sg[0-9]+ \(sr[0-9]+, usb [0-9.-]+\): raised /sys/bus/scsi/devices/[0-9:]+/max_sectors from 240 to 1024 for this one command; put back after it$"
    [ "$(count "$out" "raised /sys/")" -eq 1 ] || fail "usb: expected a raised limit for the USB 2.0 drive only"
    [ "$(grep -c 'usb_msd_cmd_submit .*data-len 57344$' "$trace")" -eq 2 ] || fail "usb: the 56 KB image did not reach both drives in one command each"
    [ "$(grep -c 'usb_msd_cmd_submit .*data-len 524288$' "$trace")" -eq 2 ] || fail "usb: the 512 KB image did not reach both drives in one command each"
    [ "$(downloads_seen)" -eq 4 ] || fail "usb: $(downloads_seen) vendor downloads reached the drives, 4 expected"
    # The limits read the same before and after the 512 KB run: 240 (USB 2.0), 2048.
    limits=$(awk '/^=== FILE \/sys\/bus\/scsi\/devices\/.*\/max_sectors$/ {f = $3; getline; print f, $0}' "$log.txt")
    [ "$(wc -l <<< "$limits")" -eq 4 ] || fail "usb: expected the two drives' max_sectors twice: $limits"
    [ "$(head -2 <<< "$limits")" = "$(tail -2 <<< "$limits")" ] || fail "usb: a limit did not read its old value after the run: $limits"
    [ "$(cut -d' ' -f2 <<< "$limits" | sort -n | uniq | tr '\n' ' ')" = "240 2048 " ] || fail "usb: limits $limits"
    ;;
  gadget)
    gadget_scenario ;;
  wine)
    wine_scenario ;;
  *) fail "unknown scenario $name" ;;
  esac
  echo "QEMU $name PASSED"
done
echo "QEMU TEST PASSED"
