#!/usr/bin/env bash
# Builds the pages into $ORVANDEL_WEB_OUT; installs the page packages first when missing.
set -euo pipefail
cd "$1"
# The Node the set-up brought when the system one is too old.
if [ -n "${ORVANDEL_NODE_DIR:-}" ]; then export PATH="$ORVANDEL_NODE_DIR:$PATH"; fi
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npx vite build --logLevel warn
