#!/usr/bin/env bash
# Makes the signed update feed of a release, and the key pair that signs it (Ed25519,
# with OpenSSL). The private key never enters the repository: keep it offline.
#
#   sign-release.sh keygen KEY.pem
#       writes a new private key (mode 600) and prints the public key, in hex, for the
#       build setting KVX_UPDATE_PUBLIC_KEY
#   sign-release.sh sign KEY.pem INSTALLER URL VERSION MINIMUM_VERSION OUT_DIR [DAYS]
#       writes OUT_DIR/feed.json (offering INSTALLER, to be served at URL, as VERSION to
#       every version from MINIMUM_VERSION on, valid for DAYS days, 30 by default) and
#       OUT_DIR/feed.json.sig, its detached signature (64 bytes); serve both side by side
#       at KVX_UPDATE_URL and KVX_UPDATE_URL.sig
set -euo pipefail
usage() { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[ $# -ge 1 ] || usage

public_hex() { openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n'; }

case $1 in
  keygen)
    [ $# -eq 2 ] || usage
    key=$2
    [ -e "$key" ] && { echo "sign-release: $key exists already" >&2; exit 1; }
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$key")
    public_hex "$key"
    echo
    ;;
  sign)
    [ $# -ge 7 ] && [ $# -le 8 ] || usage
    key=$2 installer=$3 url=$4 version=$5 minimum=$6 out=$7 days=${8:-30}
    [[ $url == https://* ]] || echo "sign-release: warning: $url is not HTTPS; the program refuses it" >&2
    for v in "$version" "$minimum"; do
      [[ $v =~ ^[0-9]+(\.[0-9]+){0,3}$ ]] || { echo "sign-release: $v is not a version" >&2; exit 1; }
    done
    [[ $days =~ ^[0-9]+$ ]] || { echo "sign-release: $days is not a number of days" >&2; exit 1; }
    size=$(stat -c %s "$installer")
    sha=$(sha256sum "$installer" | cut -d' ' -f1)
    expires=$(date -u -d "+$days days" +%Y-%m-%dT%H:%M:%SZ)
    mkdir -p "$out"
    python3 - "$out/feed.json" "$version" "$url" "$size" "$sha" "$minimum" "$expires" <<'PY'
import json, sys
path, version, url, size, sha, minimum, expires = sys.argv[1:]
with open(path, "w", encoding="utf-8") as feed:
    json.dump({"version": version, "url": url, "size": int(size), "sha256": sha,
               "minimumVersion": minimum, "expires": expires}, feed, indent=2)
    feed.write("\n")
PY
    openssl pkeyutl -sign -inkey "$key" -rawin -in "$out/feed.json" -out "$out/feed.json.sig"
    # The check the program makes, before anything is published.
    openssl pkey -in "$key" -pubout -out "$out/.public.pem"
    openssl pkeyutl -verify -pubin -inkey "$out/.public.pem" -rawin -in "$out/feed.json" \
      -sigfile "$out/feed.json.sig" >/dev/null
    rm -f "$out/.public.pem"
    echo "sign-release: $out/feed.json and $out/feed.json.sig ($version, expires $expires," \
      "public key $(public_hex "$key"))"
    ;;
  *) usage ;;
esac
