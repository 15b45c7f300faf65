#!/usr/bin/env bash
# Fails when a lower layer includes a higher one: platform/ and livekit/ must not include sdk/ or
# app/, and sdk/ must not include app/. Above livekit/, only its public headers (those at the top
# of livekit/) may be included, and those headers themselves keep the backends out of sight. The
# in-class kit in app/Shared/ is pure widgets: it uses neither sdk/ nor livekit/, but for the
# header-only annotation tool enumeration, which its toolbar row reports in. A layer's
# feature folders belong to it (sdk/ScreenShare/ is sdk, app/Diagnostics/ is app): every check
# reads its folder recursively.
set -u
root=${1:-.}
status=0
check() { # folder pattern [what [allowed header]]
  local dir=$1 pattern=$2 what=${3:-reaches up a layer} allowed=${4:-}
  [ -d "$root/$dir" ] || return 0
  hits=$(grep -rnE "#include [<\"]($pattern)/" "$root/$dir" --include='*.h' --include='*.cpp')
  [ -n "$allowed" ] && hits=$(grep -vF "#include \"$allowed\"" <<<"$hits")
  if [ -n "$hits" ]; then
    echo "$dir $what:"; echo "$hits"; status=1
  fi
}
check platform 'sdk|app|livekit'
check livekit 'sdk|app'
check sdk 'app'
check app/Shared 'sdk|livekit' 'reaches up a layer' sdk/Annotation/AnnotationTool.h
internals='livekit/(core|hub|network|synthetic)'
check sdk "$internals" "reaches past livekit's public headers"
check app "$internals" "reaches past livekit's public headers"
if hits=$(grep -nE "#include [<\"]$internals/" "$root"/livekit/*.h 2>/dev/null); then
  echo "livekit's public headers reach into its backends:"; echo "$hits"; status=1
fi
[ $status -eq 0 ] && echo "layer dependencies: ok"
exit $status
