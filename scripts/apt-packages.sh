# Installing Debian packages for the project's scripts; source this file.
#
# Nothing here needs root while everything is there. What changes the system
# runs as root: directly when this is root, through sudo when this is another
# user and sudo is there; otherwise the caller fails with what to run as root.

# hs_installed PACKAGE: true when the package is installed.
hs_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# hs_can_be_root: true when hs_as_root can run a command.
hs_can_be_root() {
  [ "$(id -u)" -eq 0 ] || command -v sudo >/dev/null 2>&1
}

# hs_as_root COMMAND...: runs the command as root (see hs_can_be_root).
hs_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# hs_need_root WHO WHAT: fails, saying what to run as root, when this user
# cannot become root.
hs_need_root() {
  hs_can_be_root && return 0
  echo "$1: not root and no sudo: run as root: $2" >&2
  return 1
}

# hs_install_missing WHO PACKAGE...: installs the packages that are missing.
hs_install_missing() {
  local who="$1" p missing=()
  shift
  for p in "$@"; do
    hs_installed "$p" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  hs_need_root "$who" "apt-get install ${missing[*]}" || return 1
  echo "$who: installing ${missing[*]}"
  hs_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    hs_as_root env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
