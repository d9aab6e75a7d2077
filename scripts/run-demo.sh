#!/usr/bin/env bash
# Builds the client with the bundled demo web application as its start address and
# launches it, with the demo server on 127.0.0.1:8766. Ends when the client ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
port=${KVX_DEMO_PORT:-8766}
cmake -S . -B build-demo -G Ninja -DKVX_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKVX_START_URL="http://127.0.0.1:${port}/kvx"
cmake --build build-demo --target kvx
if ! python3 -c "import socket,sys; s=socket.socket(); s.bind(('127.0.0.1', int(sys.argv[1])))" "$port" 2>/dev/null; then
  echo "Port $port on 127.0.0.1 is taken (a demo still running?). Stop it, or pick another port: KVX_DEMO_PORT=8767 $0" >&2
  exit 1
fi
python3 demo/server.py --port "$port" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the client on a virtual one (xvfb-run)." >&2
  xvfb-run -a -s "-screen 0 1920x1080x24" ./build-demo/kvx
else
  ./build-demo/kvx
fi
