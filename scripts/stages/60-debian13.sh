#!/usr/bin/env bash
# The Debian 13 stage: the program on the next Debian release's Qt (6.8) in a root of its
# own, made by debootstrap from this machine's own apt mirror. Inside the root the same
# scripts/install-deps.sh installs the packages; the test build (a unity build) runs the
# unit, network and Qt tests and the UI tests that touch the Qt layer (KVX_DEBIAN13_UI, a
# ctest pattern); then the Debian package is built there and checked by the package stage,
# installed into the root by apt and started against the demo. The root and its build
# folder are kept in build-debian13/ (KVX_DEBIAN13_DIR) for the next local run; CI makes
# them afresh. Set KVX_DEBIAN13_STAGE=0 to leave the stage out.
#
# With --prepare it only makes the root and installs the packages: CI does that beside the
# main build (the downloads wait on the network, not on the two cores) and then runs the
# stage with KVX_DEBIAN13_PREPARED=1.
set -euo pipefail
# One block, read whole before it runs: editing the script during a run cannot change it.
{
cd "$(dirname "$0")/../.."
source scripts/steps.sh
if [ "${KVX_DEBIAN13_STAGE:-1}" = 0 ]; then
  echo "debian13 stage: left out (KVX_DEBIAN13_STAGE=0)"
  exit 0
fi
release=trixie
bash scripts/install-deps.sh debootstrap debian-archive-keyring util-linux iproute2
src=$PWD
top=${KVX_DEBIAN13_DIR:-build-debian13}
mkdir -p "$top"
top=$(cd "$top" && pwd)
root=$top/root
# The UI tests of the Qt layer: the start (test_startup), the downloads the page starts
# itself (test_desktop), the window (test_window), permissions and the page policy
# (test_keep), print, find, zoom and spelling (test_page_habits). The whole UI suite runs
# in the main build.
ui=${KVX_DEBIAN13_UI:-ui\.(test_startup|test_desktop|test_window|test_keep|test_page_habits)$}
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
tests=$jobs
[ "$tests" -gt 3 ] && tests=3

# This machine's mirrors, as its apt sources name them (one-line or deb822 form): the
# release's own and the security archive's.
mirrors=$(python3 - <<'PY'
import glob, re
main, security = None, None
def take(uri, suites):
    global main, security
    for s in suites:
        if s.endswith("-security"):
            security = security or uri
        elif "-" not in s:
            main = main or uri
for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        line = re.sub(r"\[[^]]*\]", "", line.split("#", 1)[0]).split()
        if len(line) >= 3 and line[0] == "deb":
            take(line[1], [line[2]])
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    for stanza in re.split(r"\n\s*\n", open(path).read()):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or ":" not in line:
                continue
            key, value = line.split(":", 1)
            fields[key.strip().lower()] = value.split()
        if "deb" in fields.get("types", []) and fields.get("enabled", ["yes"]) != ["no"]:
            for uri in fields.get("uris", []):
                take(uri, fields.get("suites", []))
print(main or "", security or "")
PY
)
read -r mirror security <<<"$mirrors"
[ -n "$mirror" ] || { echo "debian13 stage: no Debian mirror in /etc/apt" >&2; exit 1; }

# Runs a command in the root in a mount namespace of its own (the mounts end with it): the
# worktree at /src read-only, the stage's build folder at /work.
in_root() {
  unshare --mount --pid --fork -- bash -euo pipefail -c '
    root=$1 src=$2 top=$3; shift 3
    mount --make-rprivate /
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    mkdir -p "$root/src" "$root/work" "$top/work"
    mount --bind "$src" "$root/src"
    mount -o remount,bind,ro "$root/src"
    mount --bind "$top/work" "$root/work"
    exec chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
      CI="${CI:-}" DEBIAN_FRONTEND=noninteractive "$@"
  ' in_root "$root" "$src" "$top" "$@"
}

prepare() {
# CI makes the root and the build afresh; a local run keeps a finished root and its build.
[ "${CI:-}" = true ] && rm -rf "$top/work"
if [ "${CI:-}" = true ] || [ ! -e "$root/.kvx-root-ready" ]; then
  rm -rf "$root"
  echo "== debootstrap $release from $mirror"
  start=$SECONDS
  debootstrap --variant=minbase --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
    "$release" "$root" "$mirror" >"$top/debootstrap.log" 2>&1 ||
    { tail -20 "$top/debootstrap.log" >&2; exit 1; }
  {
    echo "Types: deb"
    echo "URIs: $mirror"
    echo "Suites: $release $release-updates"
    echo "Components: main"
    echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
    if [ -n "$security" ]; then
      echo
      echo "Types: deb"
      echo "URIs: $security"
      echo "Suites: $release-security"
      echo "Components: main"
      echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
    fi
  } >"$root/etc/apt/sources.list.d/debian.sources"
  rm -f "$root/etc/apt/sources.list"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  echo "debootstrap: $((SECONDS - start)) s"
  touch "$root/.kvx-root-ready"
fi

start=$SECONDS
echo "== install-deps.sh in the root"
in_root bash /src/scripts/install-deps.sh desktop-file-utils appstream lintian dpkg-dev file \
  >"$top/install-deps.log" 2>&1 || { tail -30 "$top/install-deps.log" >&2; exit 1; }
in_root dbus-uuidgen --ensure
echo "packages: $((SECONDS - start)) s; $(in_root dpkg-query -W -f='${Package} ${Version}\n' \
  qt6-webengine-dev libcurl4-openssl-dev | tr '\n' ' ')"
}

if [ "${KVX_DEBIAN13_PREPARED:-0}" != 1 ]; then prepare; fi
[ "${1:-}" = --prepare ] && exit 0

start=$SECONDS
echo "== test build in the root"
# Without debug information, which this build, made and run once, has no use for: on two
# cores that is a minute less.
in_root bash -c "cmake -S /src -B /work/build-test -G Ninja -DKVX_TEST_HOOKS=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O2 -DNDEBUG' \
  -DCMAKE_UNITY_BUILD=ON >/dev/null &&
  targets='kvx kvx_unit_tests kvx_net_tests kvx_qt_tests' &&
  if cmake --build /work/build-test --target help | grep -q kvx_dictionaries; then
    targets=\"\$targets kvx_dictionaries\"
  fi &&
  cmake --build /work/build-test -j $jobs --target \$targets"
echo "build: $((SECONDS - start)) s"
start=$SECONDS
in_root ctest --test-dir /work/build-test --output-on-failure -j "$tests" \
  -R "^(unit\.|net\.|qt\.|build\.)|^$ui"
echo "tests: $((SECONDS - start)) s"

start=$SECONDS
echo "== the package in the root"
in_root env KVX_PACKAGE_BUILD_DIR=/work/build-package KVX_PACKAGE_INSTALL=1 \
  KVX_PACKAGE_SCREENSHOT=/work/installed.png \
  bash /src/scripts/stages/50-package.sh
echo "package: $((SECONDS - start)) s"
exit 0
}
