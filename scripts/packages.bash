# The one way the scripts install Debian packages. Source it, then:
#   install_packages PACKAGE...   installs those not yet installed
# as root (through sudo otherwise) and without questions.
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "installing ${missing[*]}"
  # Another script may be installing at the same time: wait for its lock.
  as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
  # Through env: sudo drops DEBIAN_FRONTEND from the environment it is given.
  as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
}
