#!/bin/sh
# A phone backup and restore over mobilebackup2: the probe's client (mb2-backup, mb2-restore)
# and the device backup job (device-backup) against Debian's idevicebackup2, all talking to the
# tests' fake phone through the real libimobiledevice. The phone holds FILES files of MB
# megabytes in all (sizes from 0 to a few MB).
# Prints, each the best of ROUNDS runs taken in alternation:
#   backup  OURS_MS REF_MS RATIO    (a full backup into a fresh folder; target: at most 1.2)
#   restore OURS_MS REF_MS RATIO    (a restore of one folder, --skip-apps --no-reboot; target 1.2)
#   device-backup OURS_MS REF_MS RATIO (the backup job with the faked hook and its catalogue into
#                                    a fresh folder, against the same idevicebackup2 backup; 1.2)
#   device-again OURS_MS FIRST_MS RATIO (the job once more, nothing changed on the phone: answered
#                                    from the catalogue; target: at most 0.25 of the first)
#   mb2-again MS FIRST_MS RATIO     (mb2-backup once more into its own complete folder: what a
#                                    second backup costs the fake itself, the floor of device-again)
# and the probe's peak memory with one 400 MB file against one 1 MB file, both ways and for the
# backup job (target: within 16 MiB). The fake is the same for all clients, so its own cost is
# in every figure. The tree holds no user-app files, so the job keeps every file as the others do.
# usage: bench/device_backup.sh PROBE [FILES [MB [ROUNDS]]]
set -eu
PROBE=${1:?usage: bench/device_backup.sh PROBE [FILES [MB [ROUNDS]]]}
FILES=${2:-20000}
MB=${3:-500}
ROUNDS=${4:-3}
HERE=$(cd "$(dirname "$0")" && pwd)
UDID=00008030-001A2B3C4D5E6F70
WORK=$(mktemp -d)
. "$HERE/fake_phone.sh"
cleanup() {
  stop_fake_phones
  rm -rf "$WORK"
}
trap cleanup EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data"
mkdir -p "$HOME"

# make_tree DIR FILES MB: "Domain/relative/path" files, most small, a few of some MB.
make_tree() {
  python3 - "$1" "$2" "$3" <<'EOF'
import os, random, sys
root, count, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) << 20
rng = random.Random(7)
weights = [rng.paretovariate(1.2) for _ in range(count)]
if count > 1:
    weights[0] = 0.0  # an empty file
scale = total / sum(weights)
sizes = [min(int(w * scale), 4 << 20) for w in weights]
sizes[-1] += max(0, total - sum(sizes))
for i, size in enumerate(sizes):
    domain = ("HomeDomain", "MediaDomain", "CameraRollDomain")[i % 3]
    path = os.path.join(root, domain, "Library", "d%03d" % (i % 200), "f%06d.bin" % i)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(os.urandom(size))
EOF
}

# start_fake NAME SCENARIO TREE: a fake phone on its own socket; prints the socket address.
start_fake() {
  dir="$WORK/fake-$1"
  mkdir -p "$dir"
  python3 -c 'import json, sys
print(json.dumps({"devices": [{"udid": sys.argv[1], "paired": True,
    "mb2": {"scenario": sys.argv[2], "tree": sys.argv[3], "batch": 200}}], "afc_root": sys.argv[4]}))' \
    "$UDID" "$2" "$3" "$dir/afc" >"$dir/config.json"
  start_fake_phone "$dir" "$dir/config.json"
}

make_tree "$WORK/tree" "$FILES" "$MB"
BACKUP_MUX=$(start_fake backup backup "$WORK/tree")
RESTORE_MUX=$(start_fake restore restore "$WORK/tree")

# The fake builds its Manifest.db once per state of the tree and keeps it: a first backup that
# nobody times pays for that, so that no client's figure holds the fake's own build.
export USBMUXD_SOCKET_ADDRESS="$BACKUP_MUX"
timed "$PROBE" mb2-backup "$UDID" "$WORK/warm" >/dev/null
rm -rf "$WORK/warm"

ours_b= ref_b= ours_r= ref_r= job_b= job_again= mb2_again=
for round in $(seq "$ROUNDS"); do
  rm -rf "$WORK/ours" "$WORK/ref" "$WORK/job"
  mkdir -p "$WORK/ref"
  export USBMUXD_SOCKET_ADDRESS="$BACKUP_MUX"
  b1=$(timed "$PROBE" mb2-backup "$UDID" "$WORK/ours")
  a1=$(timed "$PROBE" mb2-backup "$UDID" "$WORK/ours")
  b2=$(timed idevicebackup2 -u "$UDID" backup "$WORK/ref")
  j1=$(timed "$PROBE" device-backup "$UDID" "$WORK/job")
  j2=$(timed "$PROBE" device-backup "$UDID" "$WORK/job")
  export USBMUXD_SOCKET_ADDRESS="$RESTORE_MUX"
  r1=$(timed "$PROBE" mb2-restore "$UDID" "$WORK/ref")
  r2=$(timed idevicebackup2 -u "$UDID" restore --skip-apps --no-reboot "$WORK/ref")
  echo "round $round: backup $b1 ms / $b2 ms, restore $r1 ms / $r2 ms, device-backup $j1 ms then $j2 ms, mb2-backup again $a1 ms"
  ours_b=$(least "$ours_b" "$b1"); ref_b=$(least "$ref_b" "$b2")
  ours_r=$(least "$ours_r" "$r1"); ref_r=$(least "$ref_r" "$r2")
  job_b=$(least "$job_b" "$j1"); job_again=$(least "$job_again" "$j2"); mb2_again=$(least "$mb2_again" "$a1")
done
echo "files: $FILES, $MB MB (best of $ROUNDS)"
awk -v a="$ours_b" -v r="$ref_b" 'BEGIN { printf "backup %d %d %.2f (target <= 1.2)\n", a, r, a / r }'
awk -v a="$ours_r" -v r="$ref_r" 'BEGIN { printf "restore %d %d %.2f (target <= 1.2)\n", a, r, a / r }'
awk -v a="$job_b" -v r="$ref_b" 'BEGIN { printf "device-backup %d %d %.2f (target <= 1.2)\n", a, r, a / r }'
awk -v a="$job_again" -v r="$job_b" 'BEGIN { printf "device-again %d %d %.2f (target <= 0.25)\n", a, r, a / r }'
awk -v a="$mb2_again" -v r="$ours_b" 'BEGIN { printf "mb2-again %d %d %.2f (the fake'"'"'s own floor)\n", a, r, a / r }'

# Peak memory: one 400 MB file against one 1 MB file, backed up and restored.
peak_kb() { /usr/bin/time -f "%M" -o "$WORK/peak" "$@" >/dev/null 2>&1; cat "$WORK/peak"; }
for size in 1 400; do
  make_tree "$WORK/tree$size" 1 "$size"
  BACKUP_MUX=$(start_fake "backup$size" backup "$WORK/tree$size")
  RESTORE_MUX=$(start_fake "restore$size" restore "$WORK/tree$size")
  USBMUXD_SOCKET_ADDRESS="$BACKUP_MUX" peak_kb "$PROBE" mb2-backup "$UDID" "$WORK/one$size" >"$WORK/backup_peak$size"
  USBMUXD_SOCKET_ADDRESS="$RESTORE_MUX" peak_kb "$PROBE" mb2-restore "$UDID" "$WORK/one$size" >"$WORK/restore_peak$size"
  USBMUXD_SOCKET_ADDRESS="$BACKUP_MUX" peak_kb "$PROBE" device-backup "$UDID" "$WORK/job$size" >"$WORK/device-backup_peak$size"
done
for way in backup restore device-backup; do
  awk -v small="$(cat "$WORK/${way}_peak1")" -v big="$(cat "$WORK/${way}_peak400")" -v way="$way" \
    'BEGIN { printf "peak %s: 1 MB file %.1f MiB, 400 MB file %.1f MiB, difference %.1f MiB (target <= 16)\n",
             way, small / 1024, big / 1024, (big - small) / 1024 }'
done
