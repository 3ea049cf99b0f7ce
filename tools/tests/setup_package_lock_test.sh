#!/usr/bin/env bash
# tools/setup.sh while another package install holds the package lock: it
# says so and waits for the lock instead of failing at once. The package
# tools are stand-ins: one package is missing, and apt-get refuses as apt
# does while the lock is held unless it is told to wait for it.
#   setup_package_lock_test.sh SETUP_SH WORK_DIR
set -euo pipefail
setup="$1" work="$2"
rm -rf "$work"
mkdir -p "$work/bin" "$work/cache"
printf '#!/bin/sh\ncase "$*" in *" zenity") exit 1 ;; esac\necho "install ok installed"\n' > "$work/bin/dpkg-query"
cat > "$work/bin/apt-get" <<STANDIN
#!/bin/sh
echo "\$*" >> "$work/apt-calls"
case "\$*" in
  *DPkg::Lock::Timeout=*) exit 0 ;;
esac
echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
exit 100
STANDIN
printf '#!/bin/sh\nexit 0\n' > "$work/bin/apt-cache"
printf '#!/bin/sh\nexit 1\n' > "$work/bin/pkg-config"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/sudo"
chmod +x "$work/bin/"*
# Past the install the stand-ins fetch nothing, so the run stops later on;
# only what it said about the lock matters here.
out="$(PATH="$work/bin:$PATH" ZUDARODI_DEPS_DIR="$work/cache" bash "$setup" 2>&1)" || true
fail() { echo "$1"; echo "--- setup said:"; echo "$out"; echo "--- apt-get calls:"; cat "$work/apt-calls"; exit 1; }
case "$out" in *"holds the package lock: waiting"*) ;; *) fail "the wait for the lock was not said" ;; esac
case "$out" in *"apt-get install failed"* | *"apt-get update failed"*) fail "setup gave up on a held lock" ;; esac
grep -q "DPkg::Lock::Timeout=600 install -y -qq zenity" "$work/apt-calls" || fail "the install did not wait for the lock"
echo "ok"
