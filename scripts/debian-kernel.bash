# Debian's kernel as the QEMU tests and the boot stick use it. Source it, then:
#   debian_kernel DIR   unpacks the package behind linux-image-amd64 into
#                       DIR/kernel (once) and sets kernel (its signed vmlinuz)
#                       and kver (the one version whose modules lie beside it)
# The package has no modules.dep; depmod makes one, so modprobe -d can resolve
# dependencies on the build machine.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'
}
. "$(dirname "${BASH_SOURCE[0]}")/packages.bash"
debian_kernel() {
  local dir=$1 pkg found
  # A glob, not ls: in a fresh folder there is nothing yet, which is no error.
  found=("$dir"/kernel/boot/vmlinuz-*)
  kernel=""
  [ -e "${found[0]}" ] && kernel=${found[0]}
  if [ -z "$kernel" ]; then
    # Without package lists apt-cache fails: that is a reason to fetch them, not to stop.
    pkg=$(kernel_package) || true
    [ -n "$pkg" ] || { as_root apt-get update -qq >/dev/null 2>&1 || true; pkg=$(kernel_package) || true; }
    [ -n "$pkg" ] || { echo "cannot resolve the kernel package behind linux-image-amd64" >&2; return 1; }
    (cd "$dir" && rm -f linux-image-*.deb && apt-get download "$pkg" >/dev/null 2>&1) || { echo "cannot download $pkg" >&2; return 1; }
    rm -rf "$dir/kernel"
    dpkg-deb -x "$dir"/linux-image-*.deb "$dir/kernel" || { echo "cannot unpack $pkg" >&2; return 1; }
    found=("$dir"/kernel/boot/vmlinuz-*)
    [ -e "${found[0]}" ] || { echo "$pkg holds no vmlinuz" >&2; return 1; }
    kernel=${found[0]}
  fi
  kver=$(basename "$(ls -d "$dir"/kernel/lib/modules/*/ | head -n 1)")
  [ -f "$dir/kernel/lib/modules/$kver/modules.dep" ] || depmod -b "$dir/kernel" "$kver" || { echo "depmod failed" >&2; return 1; }
}
