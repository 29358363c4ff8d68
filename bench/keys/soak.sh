#!/usr/bin/env bash
# The key sender's long run: delivery under window churn, ten batches of 200
# runs at once of each form, without and with openbox (bench/keys/churn.sh).
#   bench/keys/soak.sh [BUILD]
set -uo pipefail
cd "$(dirname "$0")/../.."
exec bash bench/keys/churn.sh "${1:-build}" 10
