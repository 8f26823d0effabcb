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
write app/ui/servers/servers_page.h '#pragma once' '#include "app/ui/kit/modal_dialog.h"'
write app/ui/kit/modal_dialog.h '#pragma once'
if ! bash "$check" "$tree"; then
  echo "FAIL: a tree that keeps the rules was refused" >&2
  exit 1
fi

write app/ui/signin/opens_links.cpp '#include "app/platform/url_opener.h"'
write app/ui/admin/other_service.cpp '  #  include "app/services/api_service.h"'
write app/ui/connection/shows_servers.h '#include "../servers/servers_page.h"'
write app/ui/settings/store.cpp '#include <app/platform/preferences_store.h>'
if report=$(bash "$check" "$tree"); then
  echo "FAIL: broken includes passed" >&2
  exit 1
fi
expected='app/ui/admin/other_service.cpp: includes app/services/api_service.h (screens reach services and adapters only through providers/)
app/ui/connection/shows_servers.h: includes app/ui/servers/servers_page.h (a part of a page includes no page)
app/ui/settings/store.cpp: includes app/platform/preferences_store.h (screens reach services and adapters only through providers/)
app/ui/signin/opens_links.cpp: includes app/platform/url_opener.h (screens reach services and adapters only through providers/)'
if [[ $report != "$expected" ]]; then
  printf 'FAIL: expected\n%s\ngot\n%s\n' "$expected" "$report" >&2
  exit 1
fi
echo "layer_rules.sh names every broken include and only those"
