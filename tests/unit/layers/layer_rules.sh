#!/usr/bin/env bash
# The include rules of docs/architecture.md, section 1, that the compiler does not enforce: no file
# under app/ui includes app/services/ or app/platform/ (the admin console's own
# services/admin_api_service.h, under app/ui/admin/, excepted), and no part of a page includes a
# page. Pages are the files named *_page, *_screen, *_dialog, *_shell and *_decider in the feature
# folders; every other file there is a part (a widget, a formatter, a row), and so is the kit.
# Includes are read as written, quoted or in angle brackets, relative ones
# resolved against the including file's folder.
set -euo pipefail
root=$(cd "$1" && pwd)
broken=0

# The path of an include below the root, or the include as written when it names no file there.
resolve() {
  local from_dir=$1 target=$2
  if [[ $target == app/* && $target != *..* ]]; then
    printf '%s\n' "$target"
  elif [[ $target == app/* ]]; then
    realpath -m --relative-to="$root" "$root/$target"
  elif [[ -e $root/$from_dir/$target ]]; then
    realpath -m --relative-to="$root" "$root/$from_dir/$target"
  else
    printf '%s\n' "$target"
  fi
}

page_pattern='(_page|_screen|_dialog|_shell|_decider)\.(h|cpp)$'
is_page() {
  [[ $1 == app/ui/* && $1 != app/ui/kit/* && $(basename "$1") =~ $page_pattern ]]
}
is_part() {
  [[ $1 == app/ui/* && $1 != app/ui/app_state.* ]] && ! is_page "$1"
}

while IFS= read -r -d '' file; do
  rel=${file#"$root"/}
  while IFS= read -r line; do
    [[ $line =~ include[[:space:]]*[\<\"]([^\">]*) ]]
    target=${BASH_REMATCH[1]}
    included=$(resolve "$(dirname "$rel")" "$target")
    rule=""
    if [[ $included == app/services/* || $included == app/platform/* ]]; then
      if ! [[ $rel == app/ui/admin/* && $included == app/services/admin_api_service.h ]]; then
        rule="screens reach services and adapters only through providers/"
      fi
    fi
    if is_part "$rel" && is_page "$included"; then
      rule="a part of a page includes no page"
    fi
    if [[ -n $rule ]]; then
      echo "$rel: includes $included ($rule)"
      broken=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
done < <(find "$root/app/ui" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

exit "$broken"
