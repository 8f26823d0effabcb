#!/usr/bin/env bash
# layer_rules.sh on a made-up tree: it names each kind of broken include, relative ones too, and
# passes what the rules allow (the admin console's own service, providers, the toolkit).
# Usage: layer_rules_catches.sh PATH_TO_layer_rules.sh
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

write() {
  mkdir -p "$tree/$(dirname "$1")"
  printf '%s\n' "${@:2}" >"$tree/$1"
}

write app/ui/kit/fine.cpp '#include <gtkmm/box.h>' '#include "app/providers/vpn_provider.h"'
write app/ui/admin/own_service.h '#include "app/services/admin_api_service.h"'
write app/ui/screens/page.h '#pragma once'
if ! bash "$check" "$tree"; then
  echo "FAIL: a tree that keeps the rules was refused" >&2
  exit 1
fi

write app/ui/screens/opens_links.cpp '#include "app/platform/url_opener.h"'
write app/ui/admin/other_service.cpp '  #  include "app/services/api_service.h"'
write app/ui/widgets/knows_a_page.h '#include "../screens/page.h"'
write app/ui/settings/store.cpp '#include <app/platform/preferences_store.h>'
if report=$(bash "$check" "$tree"); then
  echo "FAIL: broken includes passed" >&2
  exit 1
fi
expected='app/ui/admin/other_service.cpp: includes app/services/api_service.h (screens reach services and adapters only through providers/)
app/ui/screens/opens_links.cpp: includes app/platform/url_opener.h (screens reach services and adapters only through providers/)
app/ui/settings/store.cpp: includes app/platform/preferences_store.h (screens reach services and adapters only through providers/)
app/ui/widgets/knows_a_page.h: includes app/ui/screens/page.h (a widget includes no screen)'
if [[ $report != "$expected" ]]; then
  printf 'FAIL: expected\n%s\ngot\n%s\n' "$expected" "$report" >&2
  exit 1
fi
echo "layer_rules.sh names every broken include and only those"
