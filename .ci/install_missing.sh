# Sourced by the CI scripts: install_missing PACKAGE... installs, from Debian's
# archive, those of the named packages that dpkg does not have installed, and
# nothing when all are there. It waits for another apt run's lock.
install_missing() {
  local need=() package
  for package in "$@"; do
    if [ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" != "install ok installed" ]; then
      need+=("$package")
    fi
  done
  [ ${#need[@]} -gt 0 ] || return 0
  echo "== installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${need[@]}"
}
