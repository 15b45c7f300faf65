#!/usr/bin/env bash
# Fails when a lower layer includes a higher one: platform/ and livekit/ must not include sdk/ or
# app/, and sdk/ must not include app/. Above livekit/, only its public headers (those at the top
# of livekit/) may be included, and those headers themselves keep the backends out of sight. The
# in-class kit in app/Shared/ is pure widgets: it uses neither sdk/ nor livekit/, but for the
# header-only annotation tool enumeration, which its toolbar row reports in. A layer's
# feature folders belong to it (sdk/ScreenShare/ is sdk, app/Diagnostics/ is app): every check
# reads its folder recursively. Inside app/, the rooms stand on floors (below).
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
# The floors of app/, strictly ranked from the top: a room includes only itself and the rooms on
# floors below its own, never a room beside it or above. The shell (the files at the top of app/)
# and app/Snapshot, which builds any surface, are one room. A folder on no floor fails until it is
# given one.
floor_of() { # room -> $floor (empty for a folder on no floor)
  case $1 in
    shell) floor=1 ;;
    Home) floor=2 ;;
    MeetingRoom | Classroom | SocketMeeting | Replay | Update) floor=3 ;;
    Account | RoomViews) floor=4 ;;
    Shared) floor=5 ;;
    Meeting) floor=6 ;;
    Diagnostics) floor=7 ;;
    *) floor= ;;
  esac
}
room_of() { # path under app/ -> $room
  local rest=${1#app/}
  case $rest in
    Snapshot/*) room=shell ;;
    */*) room=${rest%%/*} ;;
    *) room=shell ;;
  esac
}
# Includes allowed to cross a floor upwards or sideways, one "including-file included-file" entry
# each, with the reason in a comment above it. None today.
floor_exceptions=()
check_floors() {
  [ -d "$root/app" ] || return 0
  local hits=() line file include from to ff
  while IFS= read -r line; do
    file=${line%%:*}; file=${file#"$root"/}
    include=${line#*#include \"}; include=${include%%\"*}
    room_of "$file"; from=$room
    room_of "$include"; to=$room
    [ "$from" = "$to" ] && continue
    floor_of "$from"; ff=$floor
    if [ -z "$ff" ]; then hits+=("$file: app/$from is on no floor"); continue; fi
    floor_of "$to"
    if [ -z "$floor" ]; then hits+=("$file: $include: app/$to is on no floor"); continue; fi
    ((floor > ff)) && continue
    [[ " ${floor_exceptions[*]} " == *" $file $include "* ]] && continue
    hits+=("$file: $include (app/$from, floor $ff, reaches app/$to, floor $floor)")
  done < <(grep -rnE '#include "app/' "$root/app" --include='*.h' --include='*.cpp')
  if ((${#hits[@]})); then
    echo "app rooms reach their own floor or above:"; printf '%s\n' "${hits[@]}"; status=1
  fi
}
check_floors
internals='livekit/(core|hub|network|synthetic)'
check sdk "$internals" "reaches past livekit's public headers"
check app "$internals" "reaches past livekit's public headers"
if hits=$(grep -nE "#include [<\"]$internals/" "$root"/livekit/*.h 2>/dev/null); then
  echo "livekit's public headers reach into its backends:"; echo "$hits"; status=1
fi
[ $status -eq 0 ] && echo "layer dependencies: ok"
exit $status
