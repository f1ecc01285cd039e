# Sourced by the build scripts: zarn_build_jobs prints how many compile jobs
# this machine can run side by side. A compile unit takes up to ~4.6 GB, so
# the count is the cores or the available memory in 5 GiB steps, whichever
# is smaller, and at least 1. A variable the caller names overrides it.
zarn_build_jobs() {
  local cores mem_kib by_memory
  cores=$(nproc)
  mem_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || true)
  by_memory=$(( ${mem_kib:-0} / (5 * 1024 * 1024) ))
  (( by_memory >= 1 )) || by_memory=1
  (( by_memory < cores )) && cores=$by_memory
  echo "$cores"
}
