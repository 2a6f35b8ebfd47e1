#!/bin/bash
# Runs the training-data generator on several cores: one process per core, each with its own seed
# and output file, then prints each process's summary line.
# Usage: tools/datagen.sh BUILD_DIR OUT_DIR PROCESSES FIRST_SEED [datagen options...]
#   e.g. tools/datagen.sh build /tmp/gen1 7 1 --nodes 5000 --seconds 3600
# Writes OUT_DIR/data-SEED.bin and OUT_DIR/data-SEED.log for seeds FIRST_SEED .. FIRST_SEED+PROCESSES-1.
set -euo pipefail
if [ $# -lt 4 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR PROCESSES FIRST_SEED [datagen options...]" >&2
  exit 2
fi
build=$1 out=$2 processes=$3 first_seed=$4
shift 4
mkdir -p "$out"
pids=()
for ((i = 0; i < processes; i++)); do
  seed=$((first_seed + i))
  "${DATAGEN:-$build/datagen}" --seed "$seed" --out "$out/data-$seed.bin" "$@" >"$out/data-$seed.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for ((i = 0; i < processes; i++)); do
  seed=$((first_seed + i))
  echo "seed $seed: $(tail -n 1 "$out/data-$seed.log")"
done
exit $status
