#!/usr/bin/env bash
# Builds Ferrow and moves the two sample packets from a scratch outbound directory into a scratch
# inbound one, as a tosser would have it do. The scratch directories are shown, then removed when
# the demo ends, however it ends; the build stays in build-demo/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$top" -B "$top/build-demo" -G Ninja -DFERROW_TESTS=OFF >/dev/null
cmake --build "$top/build-demo" >/dev/null
demo="$(mktemp -d /tmp/ferrow-demo-XXXXXX)"
trap 'rm -rf "$demo"' EXIT
mkdir -p "$demo/outbound" "$demo/inbound"
cp "$top"/samples/*.PKT "$demo/outbound/"
cd "$demo/outbound"
status=0
"$top/build-demo/ferrow" "$demo/inbound" ARCHIVE.MO0 00ab0002.pkt 00ab0001.pkt || status=$?
echo "exit code: $status"
echo "inbound now holds:"; ls -l "$demo/inbound"
echo "outbound now holds:"; ls -l "$demo/outbound"
cmp "$top/samples/00AB0001.PKT" "$demo/inbound/00AB0001.PKT" && \
  cmp "$top/samples/00AB0002.PKT" "$demo/inbound/00AB0002.PKT" && echo "both packets arrived byte for byte"
cd "$top"
exit "$status"
