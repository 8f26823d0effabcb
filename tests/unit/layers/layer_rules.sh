#!/usr/bin/env bash
# The include rules of docs/architecture.md, section 1, that the compiler does not enforce: no file
# under app/ui includes app/services/ or app/platform/ (the admin console's own
# services/admin_api_service.h, under app/ui/admin/, excepted), and no widget includes a file of
# app/ui/screens/. Includes are read as written, quoted or in angle brackets, relative ones
# resolved against the including file's folder.
# Usage: layer_rules.sh ROOT. Prints every include that breaks a rule and exits 1 when there is one.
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
    if [[ $rel == app/ui/widgets/* && $included == app/ui/screens/* ]]; then
      rule="a widget includes no screen"
    fi
    if [[ -n $rule ]]; then
      echo "$rel: includes $included ($rule)"
      broken=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" || true)
done < <(find "$root/app/ui" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

exit "$broken"
