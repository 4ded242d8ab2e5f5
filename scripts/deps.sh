# Sourced by the scripts: makes sure the Debian packages the build needs are present.
# As root it installs what is missing; otherwise it prints the exact command and fails.
# While another process holds a lock of apt or dpkg (an unattended upgrade, say) it waits, for
# at most CORVANE_APT_LOCK_TIMEOUT seconds (600 unless set), saying what it waits for.
corvane_packages=(g++ cmake make python3.11 python3-dev python3.11-dbg python3-pytest libgtest-dev
                  clang-format python3-hypothesis clang-14 libclang-rt-14-dev dpkg-dev file pkgconf
                  python3-mypy python3-numpy libeigen3-dev libdlpack-dev)

corvane_missing_packages() {
  local missing=() p
  for p in "${corvane_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

# The locks each apt-get command takes: apt and dpkg lock them with fcntl, which flock(1)
# cannot test, so /proc/locks tells who holds them.
corvane_update_locks=(/var/lib/apt/lists/lock)
corvane_install_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/cache/apt/archives/lock)

# corvane_lock_holder <file>: prints "<file> is held by process <pid> (<name>)" and succeeds when
# some process holds a lock on the file; fails when none does.
corvane_lock_holder() {
  local file="$1" id pid name
  [ -e "$file" ] || return 1
  # /proc/locks names a file by device and inode as MAJOR:MINOR:INODE, the first two in hex.
  id=$(stat -L -c '%Hd %Ld %i' "$file" | { read -r major minor inode; printf '%02x:%02x:%s' "$major" "$minor" "$inode"; })
  # Lines with "->" are processes waiting for a lock, not holding it.
  pid=$(awk -v id="$id" '!/->/ { for (i = 2; i <= NF; i++) if ($i == id) { print $(i - 1); exit } }' /proc/locks)
  [ -n "$pid" ] || return 1
  name=$(cat "/proc/$pid/comm" 2>/dev/null) || name="unknown"
  echo "$file is held by process $pid ($name)"
}

# corvane_apt_get <locks array name> <apt-get arguments>...: runs apt-get once none of the locks
# is held, waiting until the deadline $corvane_apt_deadline (seconds since the epoch); tries again
# when another process took a lock in between.
corvane_apt_get() {
  local -n locks="$1"
  shift
  local file holder told="" last_told=0 now left errors rc
  errors=$(mktemp)
  while :; do
    holder=""
    for file in "${locks[@]}"; do
      holder=$(corvane_lock_holder "$file") && break
    done
    now=$(date +%s)
    left=$((corvane_apt_deadline - now))
    if [ -n "$holder" ]; then
      if [ "$left" -le 0 ]; then
        echo "Gave up waiting for the package manager: $holder." >&2
        echo "Let that process finish (or stop it), then run this again." >&2
        rm -f "$errors"
        return 1
      fi
      if [ "$holder" != "$told" ] || [ $((now - last_told)) -ge 60 ]; then
        echo "Waiting for the package manager: $holder (at most $left s more)" >&2
        told="$holder" last_told=$now
      fi
      sleep 2
      continue
    fi
    [ -n "$told" ] && echo "The package manager is free: apt-get $*" >&2 && told=""
    # A lock taken after the look above: apt waits for dpkg's own locks itself; for the others
    # its message sends the loop round again.
    rc=0
    {
      DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$((left > 0 ? left : 0))" "$@" \
        2>&1 1>&3 | tee "$errors" >&2
      rc=${PIPESTATUS[0]}
    } 3>&1 || true
    if [ "$rc" -ne 0 ] && [ "$(date +%s)" -lt "$corvane_apt_deadline" ] &&
       grep -q -E "Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock" "$errors"; then
      echo "Another process took a lock of the package manager; waiting again" >&2
      sleep 2
      continue
    fi
    rm -f "$errors"
    return "$rc"
  done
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
  corvane_apt_deadline=$(($(date +%s) + ${CORVANE_APT_LOCK_TIMEOUT:-600}))
  corvane_apt_get corvane_update_locks update -qq || return 1
  # shellcheck disable=SC2086
  corvane_apt_get corvane_install_locks install -y -qq --no-install-recommends $missing
}

corvane_jobs() { nproc 2>/dev/null || echo 2; }
