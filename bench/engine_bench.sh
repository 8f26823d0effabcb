#!/usr/bin/env bash
# The engine channel's "start" and "checkLinuxTunnel" timed on a lab machine with the product
# installed as the one-time setup installs it.
# Usage: LAB_TOOLS=DIR engine_bench.sh ROUTE_HELPER ENGINE_BENCH [RUNS]
set -uo pipefail
. "$(dirname "$0")/../tests/lab/lab.sh"
helper=$1 bench=$2 runs=${3:-9}

lab_init enginebench
lab_routes_for v4v6
lab_network_services
lab_install_product "$helper"
lab_fake_resolvectl
lab_run env VORN_VPN_IP_ECHO_URL="$LAB_ECHO_URL" "$bench" "$LAB_SERVER4" "$runs"
