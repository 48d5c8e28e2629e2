#!/usr/bin/env bash
# Boots a QEMU PC (PIIX IDE: an ATA disk at index 0, CD-ROMs at 1 and 2, index 3
# absent) whose only program is MERIDOX, run unattended through the real ioperm
# port back end, and checks what it prints. QEMU's ATAPI drives are an
# implementation of the registers that we did not write.
# Usage: tests/qemu/run.sh [work-dir]   (default build-qemu)
set -uo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
work=${1:-$src/build-qemu}
mkdir -p "$work"
fail() { echo "QEMU TEST FAILED: $*" >&2; exit 1; }

need=()
for tool in qemu-system-x86_64:qemu-system-x86 cpio:cpio xorriso:xorriso; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool##*:}")
done
if ((${#need[@]})); then
  . "$src/scripts/packages.bash"
  install_packages "${need[@]}" || fail "cannot install ${need[*]}"
fi
[ -e /dev/kvm ] && accel_note="(kvm present, TCG used anyway for repeatability)" || accel_note=""

# A Debian kernel: its IDE drivers are modules, so a module-less initramfs
# leaves the controller to MERIDOX.
kernel=$(ls "$work"/kernel/boot/vmlinuz-* 2>/dev/null | head -n 1)
if [ -z "$kernel" ]; then
  pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  [ -n "$pkg" ] || { apt-get update -qq >/dev/null 2>&1; pkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'); }
  [ -n "$pkg" ] || fail "cannot resolve the kernel package behind linux-image-amd64"
  (cd "$work" && rm -f linux-image-*.deb && apt-get download "$pkg" >/dev/null 2>&1) || fail "cannot download $pkg"
  dpkg-deb -x "$work"/linux-image-*.deb "$work/kernel" || fail "cannot unpack $pkg"
  kernel=$(ls "$work"/kernel/boot/vmlinuz-* | head -n 1)
fi

# MERIDOX built statically, expecting QEMU's vendor identification.
cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERIDOX_STATIC=ON \
  -DMERIDOX_TESTS=OFF -DMERIDOX_BENCH=OFF "-DMERIDOX_MAKER_VENDOR_ID=QEMU    " >/dev/null || fail "configure"
cmake --build "$work/build" -j"$(nproc)" --target meridox mkrom >/dev/null || fail "build"
g++ -static -O2 -o "$work/init" "$src/tests/qemu/init.cpp" || fail "init build"

root="$work/root"
rm -rf "$root" && mkdir -p "$root/dev" "$root/proc"
cp "$work/init" "$root/init"
cp "$work/build/meridox" "$root/meridox"
"$work/build/mkrom" --form bin --vendor "QEMU    " --product "QEMU DVD-ROM    " --revision "9.99" \
  -o "$root/ROM.BIN" >/dev/null || fail "mkrom"
mknod "$root/dev/console" c 5 1 2>/dev/null || true
(cd "$root" && find . | cpio -o -H newc 2>/dev/null | gzip -1) > "$work/initrd.gz" || fail "initramfs"

truncate -s 8M "$work/disk.img"
mkdir -p "$work/iso" && echo "MERIDOX test medium" > "$work/iso/README.TXT"
xorriso -as mkisofs -quiet -o "$work/cd.iso" "$work/iso" 2>/dev/null || fail "iso"

log="$work/serial.log"
rm -f "$log"
start=$(date +%s)
timeout 200 qemu-system-x86_64 -M pc -accel tcg -m 256 -nodefaults -display none -no-reboot \
  -serial "file:$log" -device isa-debug-exit,iobase=0xf4,iosize=0x01 \
  -kernel "$kernel" -initrd "$work/initrd.gz" -append 'console=ttyS0 panic=-1 quiet' \
  -drive "file=$work/disk.img,format=raw,if=ide,index=0" \
  -drive "file=$work/cd.iso,format=raw,if=ide,index=1,media=cdrom" \
  -drive "file=$work/cd.iso,format=raw,if=ide,index=2,media=cdrom"
status=$?
echo "QEMU ran $(( $(date +%s) - start )) s, exit status $status $accel_note"
tr -d '\r' < "$log" > "$log.txt"
sed -n '/MERIDOX/,$p' "$log.txt"

[ "$status" -eq 67 ] || fail "the guest did not finish (QEMU exit status $status, 67 expected)"
expect() { grep -qF -- "$1" "$log.txt" || fail "missing from the guest's output: $1"; }
expect_re() { grep -qE -- "$1" "$log.txt" || fail "missing from the guest's output: /$1/"; }
# The ATA disk answers DEVICE RESET without the ATAPI signature.
expect_re '^\[[0-9A-F]{2}\]\[00\]\[00\] Primary   Master NOT  $'
expect_re '^\[[0-9A-F]{2}\]\[EB\]\[14\] Primary   Slave  OK : QEMU    QEMU DVD-ROM    2\.5\+$'
expect_re '^\[[0-9A-F]{2}\]\[EB\]\[14\] Secondary Master OK : QEMU    QEMU DVD-ROM    2\.5\+$'
expect_re '^\[[0-9A-F]{2}\]\[[0-9A-F]{2}\]\[[0-9A-F]{2}\] Secondary Slave  NOT  $'
expect "Found 2 Drive(s)"
expect "SELECT DRIVE [Primary   Slave ] QEMU    QEMU DVD-ROM    2.5+"
expect "[Primary   Slave ] QEMU    QEMU DVD-ROM    2.5+ FAIL or FLASH-ROM Not Support [41][03]"
expect "FAIL or FLASH-ROM Not Support [41][03]"
expect "DOWNLOAD OK !! RESET YOUR PC !!"
expect "MERIDOX-EXIT-STATUS 1"
fails=$(grep -c "FAIL or FLASH-ROM" "$log.txt")
[ "$fails" -eq 1 ] || fail "expected one download attempt (the refusal empties the store), saw $fails"
echo "QEMU TEST PASSED"
