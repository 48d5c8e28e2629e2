#!/usr/bin/env bash
# Builds OUTDIR/meridox-stick.img (default build-stick/): a disk image to
# write to a USB stick that boots any PC, BIOS or UEFI (Secure Boot too), into
# MERIDOX. Debian's signed shim, GRUB and kernel, syslinux for BIOS, and our
# initramfs (stick/init.cpp, a static meridox, busybox for the DOS
# command, the drivers the init loads) on one FAT32 partition labelled
# MERIDOX. Further arguments go to cmake for the meridox on the stick, e.g.
# -DMERIDOX_MAKER_VENDOR_ID="OTHERCO ". No loop devices, no mounts, no root
# needed beyond installing packages. Installs what it needs on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
out=${1:-build-stick}; shift || true
mkdir -p "$out"
out=$(cd "$out" && pwd)

. scripts/packages.bash
install_packages build-essential cmake libncurses-dev cpio kmod mtools fdisk syslinux syslinux-common \
  busybox-static shim-signed shim-helpers-amd64-signed grub-efi-amd64-signed ncurses-base
. scripts/debian-kernel.bash
debian_kernel "$out"  # sets kernel and kver: one version, its modules alone

# The same options as tests/qemu/run.sh, so the two share a build.
cmake -S "$src" -B "$out/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERIDOX_STATIC=ON \
  -DMERIDOX_TESTS=OFF -DMERIDOX_BENCH=OFF "$@" >/dev/null
cmake --build "$out/build" -j"$(nproc)" --target meridox meridox-init >/dev/null

# ---- the initramfs ----
root=$out/stick-root
rm -rf "$root" && mkdir -p "$root/bin" "$root/lib/modules" "$root/lib/terminfo/l" "$root/lib/terminfo/v" "$root/dev"
strip -o "$root/init" "$out/build/meridox-init"
strip -o "$root/bin/meridox" "$out/build/meridox"
cp /bin/busybox "$root/bin/busybox"
for applet in $(/bin/busybox --list); do
  [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done
cp /lib/terminfo/l/linux "$root/lib/terminfo/l/"
cp /lib/terminfo/v/vt220 "$root/lib/terminfo/v/"
# Each module the init may load, with the files it needs, dependencies first.
for name in $("$out/build/meridox-init" --modules); do
  line=$name
  deps=$(modprobe -d "$out/kernel" -S "$kver" --show-depends "$name") || { echo "no module $name in $kver" >&2; exit 1; }
  while read -r kind file _; do
    [ "$kind" = insmod ] || continue
    cp -n "$file" "$root/lib/modules/"
    [[ " $line " == *" /lib/modules/$(basename "$file") "* ]] || line+=" /lib/modules/$(basename "$file")"
  done <<< "$deps"
  echo "$line" >> "$root/lib/modules/modules.list"
done
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet | gzip -9n) > "$out/initrd.gz"

# ---- the FAT32 partition: 64 MiB, the least FAT32 allows with 512-byte clusters ----
params="quiet loglevel=3 libata.force=max_sec_lba48"
offset=2048          # sectors before the partition
sectors=131072
fat=$out/fat.img
rm -f "$fat" && truncate -s $((sectors * 512)) "$fat"
# Hidden sectors = the partition's offset, or syslinux cannot find itself.
mformat -i "$fat" -F -v MERIDOX -c 1 -H "$offset" -T "$sectors" -h 64 -s 32 ::
export MTOOLS_SKIP_CHECK=1
mmd -i "$fat" ::/EFI ::/EFI/BOOT ::/LINUX
mcopy -i "$fat" "$kernel" ::/LINUX/VMLINUZ
mcopy -i "$fat" "$out/initrd.gz" ::/LINUX/INITRD.GZ
cat > "$out/syslinux.cfg" <<CFG
DEFAULT meridox
PROMPT 0
TIMEOUT 0
LABEL meridox
  KERNEL /LINUX/VMLINUZ
  INITRD /LINUX/INITRD.GZ
  APPEND $params
CFG
mcopy -i "$fat" "$out/syslinux.cfg" ::/SYSLINUX.CFG
# UEFI: shim checks GRUB, GRUB checks the kernel (Debian's keys). Signed GRUB
# reads /EFI/debian/grub.cfg or /boot/grub/grub.cfg first when they exist, so
# the stick has neither; and no fbx64.efi, which would create boot entries.
mcopy -i "$fat" /usr/lib/shim/shimx64.efi.signed ::/EFI/BOOT/BOOTX64.EFI
mcopy -i "$fat" /usr/lib/shim/mmx64.efi.signed ::/EFI/BOOT/mmx64.efi
mcopy -i "$fat" /usr/lib/grub/x86_64-efi-signed/grubx64.efi.signed ::/EFI/BOOT/grubx64.efi
cat > "$out/grub.cfg" <<CFG
set default=0
set timeout=0
menuentry MERIDOX {
  linux /LINUX/VMLINUZ $params
  initrd /LINUX/INITRD.GZ
}
CFG
mcopy -i "$fat" "$out/grub.cfg" ::/EFI/BOOT/grub.cfg
sed 's/$/\r/' "$src/stick/MERIDOX.CFG" > "$out/MERIDOX.CFG"
mcopy -i "$fat" "$out/MERIDOX.CFG" ::/MERIDOX.CFG
syslinux --install "$fat"

# ---- the disk: MBR with syslinux's boot code, one bootable FAT32 (LBA) partition ----
img=$out/meridox-stick.img
rm -f "$img" && truncate -s $(((offset + sectors) * 512)) "$img"
echo "start=$offset, size=$sectors, type=c, bootable" | sfdisk -q --label dos "$img"
dd if=/usr/lib/SYSLINUX/mbr.bin of="$img" bs=440 count=1 conv=notrunc status=none
dd if="$fat" of="$img" bs=512 seek="$offset" conv=notrunc status=none
rm -f "$fat"
echo "$img: $(stat -c %s "$img") bytes (kernel $kver, initramfs $(stat -c %s "$out/initrd.gz") bytes, $(($(wc -l < "$root/lib/modules/modules.list"))) drivers)"
