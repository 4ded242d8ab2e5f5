# Sourced by the scripts: makes sure the Debian packages the build needs are present.
# As root it installs what is missing; otherwise it prints the exact command and fails.
corvane_packages=(g++ cmake make python3.11 python3-dev python3-pytest libgtest-dev)

corvane_missing_packages() {
  local missing=() p
  for p in "${corvane_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

corvane_ensure_packages() {
  local missing
  missing=$(corvane_missing_packages)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y $missing" >&2
    return 1
  fi
  echo "Installing: $missing"
  apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

corvane_jobs() { nproc 2>/dev/null || echo 2; }
