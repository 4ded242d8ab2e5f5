# Sourced by the scripts: the interpreter they build and test with, and the configuration of a
# preset for it. It is $PYTHON when set, else Debian's /usr/bin/python3.11: never the one a
# build directory happened to be configured with before.

# Prints the absolute path of the interpreter to use.
corvane_interpreter() {
  local python="${PYTHON:-/usr/bin/python3.11}"
  if [[ "$python" != */* ]]; then
    python=$(command -v "$python") || { echo "PYTHON=$PYTHON: no such command" >&2; return 1; }
  fi
  # An absolute path without resolving links: a virtual environment's python is a link.
  [[ "$python" = /* ]] || python="${corvane_caller_dir:-$PWD}/$python"
  if [ ! -x "$python" ] || [ -d "$python" ]; then
    echo "${PYTHON:+PYTHON=}$python: not an executable interpreter" >&2
    return 1
  fi
  echo "$python"
}

# corvane_preset_interpreter <preset> <interpreter>: the interpreter the preset pins in
# CMakePresets.json (its Python3_EXECUTABLE; the debug-python preset pins Debian's debug
# build), else <interpreter>. The given interpreter reads the presets.
corvane_preset_interpreter() {
  local preset="$1" python="$2" pinned
  pinned=$("$python" - "$preset" <<'PY'
import json, sys
for preset in json.load(open("CMakePresets.json"))["configurePresets"]:
    if preset["name"] == sys.argv[1]:
        value = preset.get("cacheVariables", {}).get("Python3_EXECUTABLE", "")
        print(value["value"] if isinstance(value, dict) else value)
PY
  ) || return 1
  echo "${pinned:-$python}"
}

# corvane_configure <preset> <interpreter>: configures the preset's build directory for the
# interpreter, afresh when it was configured for another one.
corvane_configure() {
  local preset="$1" python="$2" cache="build/$1/CMakeCache.txt" cached fresh=()
  if [ -f "$cache" ]; then
    cached=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$cache")
    if [ "$cached" != "$python" ]; then
      echo "== $preset: build/$preset was configured for ${cached:-no interpreter}; configuring it afresh"
      fresh=(--fresh)
    fi
  fi
  cmake --preset "$preset" "${fresh[@]}" -DPython3_EXECUTABLE:FILEPATH="$python" >/dev/null
}
