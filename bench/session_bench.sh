#!/usr/bin/env bash
# The VPN session timed on a lab machine (see session_bench.cpp).
# Usage: LAB_TOOLS=DIR session_bench.sh ROUTE_HELPER SESSION_BENCH WITH_SECRET_SERVICE [RUNS]
set -uo pipefail
. "$(dirname "$0")/../tests/lab/lab.sh"
helper=$1 bench=$2 with_secret_service=$3 runs=${4:-5}

lab_init sessionbench
lab_routes_for v4
lab_network_services
lab_name_server probe.lab.test="$LAB_ECHO4"
lab_install_product "$helper"
lab_fake_resolvectl
lab_run env LAB_SERVER4="$LAB_SERVER4" VORN_VPN_IP_ECHO_URL="$LAB_ECHO_URL" DISPLAY= \
    WAYLAND_DISPLAY= "$with_secret_service" --unlocked "$bench" "$runs"
