#!/usr/bin/env bash
# Fails when a lower layer includes a higher one: platform/ and livekit/ must not include sdk/ or
# app/, and sdk/ must not include app/. The in-class kit in app/Shared/ is pure widgets: it uses
# neither sdk/ nor livekit/.
set -u
root=${1:-.}
status=0
check() {
  local dir=$1 pattern=$2
  [ -d "$root/$dir" ] || return 0
  if hits=$(grep -rnE "#include [<\"]($pattern)/" "$root/$dir" --include='*.h' --include='*.cpp'); then
    echo "$dir reaches up a layer:"; echo "$hits"; status=1
  fi
}
check platform 'sdk|app|livekit'
check livekit 'sdk|app'
check sdk 'app'
check app/Shared 'sdk|livekit'
[ $status -eq 0 ] && echo "layer dependencies: ok"
exit $status
