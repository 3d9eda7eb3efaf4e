#!/usr/bin/env bash
# Checks, without rewriting, that the C++ sources follow .clang-format. To rewrite them:
#   git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'config/*.cpp' 'config/*.h' 'bench/*.cpp' \
  | xargs clang-format --dry-run -Werror
