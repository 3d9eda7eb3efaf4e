#!/usr/bin/env bash
# Builds the pages into $ORVANDEL_WEB_OUT; installs the page packages first when missing.
set -euo pipefail
cd "$1"
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npx vite build --logLevel warn
