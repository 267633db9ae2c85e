# Sourced by the bench/*.sh scripts: a private work directory ($work) and one background server
# ($server_pid) that both go away however the script ends.
work=$(mktemp -d)
chmod 700 "$work"
server_pid=""

stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  server_pid=""
}

cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP PIPE
