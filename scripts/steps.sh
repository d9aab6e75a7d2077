# Sourced by the test scripts (scripts/test.sh, scripts/stages/*.sh) after `set -euo
# pipefail`: a command that fails and ends the script names itself, its status and where
# it stands, and `quiet LOG COMMAND...` runs a step whose output is only noise with that
# output in LOG, printing the command and LOG's last lines when it fails.
set -o errtrace
kvx_step_failed() {  # status, command, file, line
  # A function's failing return was told by the command that failed in it.
  case $2 in return*) return 0 ;; esac
  echo "FAILED (status $1) at $(basename "$3"):$4: $2" >&2
}
trap 'kvx_step_failed $? "$BASH_COMMAND" "${BASH_SOURCE[0]}" "$LINENO"' ERR

quiet() {  # LOG COMMAND...
  local log=$1 status=0
  shift
  mkdir -p "$(dirname "$log")"
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    {
      echo "FAILED (status $status): $*"
      echo "--- its last lines ($log):"
      tail -n "${KVX_STEP_TAIL:-40}" "$log"
      echo "---"
    } >&2
  fi
  return "$status"
}
