#!/bin/sh
# Starts the real program twice in a temporary home on the offscreen platform:
# the first launch must create its data folder and answer SIGTERM by saving and
# exiting 0; the second must hand a further start's arguments over, keep an
# account entry it cannot read, and save it back intact on SIGTERM.
# Usage: start-and-terminate.sh <path to vek>
set -eu

vek="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
export XDG_STATE_HOME="$home/state" XDG_CACHE_HOME="$home/cache"
export QT_QPA_PLATFORM=offscreen VEK_DEBUG_LOG=1
data="$XDG_DATA_HOME/com.quorvane.vek"
database="$data/Integrations.vdb"
preferences="$XDG_CONFIG_HOME/com.quorvane.vek/com.quorvane.vek.plist"
log="$XDG_STATE_HOME/com.quorvane.vek/Vek.log"

fail() {
    echo "FAIL: $*" >&2
    [ -f "$log" ] && tail -n 20 "$log" >&2
    exit 1
}

# Waits up to 60 s for the condition.
wait_for() {
    tries=0
    until eval "$1"; do
        tries=$((tries + 1))
        [ "$tries" -le 600 ] || fail "timed out waiting for: $1"
        sleep 0.1
    done
}

# Sends SIGTERM and expects the program to end with status 0, having saved once.
terminate() {
    saves=$(grep -c "Saving before quitting" "$log" || true)
    kill -TERM "$1"
    status=0
    wait "$1" || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
    [ "$(grep -c "Saving before quitting" "$log")" -eq $((saves + 1)) ] ||
        fail "not one save on SIGTERM"
}

# First launch: a fresh home.
"$vek" &
pid=$!
wait_for '[ -d "$data" ] && grep -q "No system tray yet" "$log" 2>/dev/null'
terminate "$pid"
[ -s "$database" ] || fail "no database written on SIGTERM"
grep -q '<plist' "$database" || fail "the database is no property list"
grep -q 'ZTReleaseNotes847' "$preferences" || fail "the release notes were not marked as shown"

# Second launch, with an account of a service this build does not know.
cat > "$database" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>SMOKE-ACCOUNT</key>
	<dict>
		<key>QVIntegrationClass</key>
		<string>Vek.ZTServiceOfALaterVersion</string>
		<key>QVIntegrationName</key>
		<string>Kept as it is</string>
		<key>QVIntegrationUID</key>
		<string>SMOKE-ACCOUNT</string>
	</dict>
</dict>
</plist>
PLIST
# The log goes on from the first launch: wait for this launch's line.
launches=$(grep -c "Vek is up" "$log" || true)
"$vek" &
pid=$!
wait_for '[ "$(grep -c "Vek is up" "$log")" -gt "$launches" ]'
# A second start hands its arguments over and ends at once.
"$vek" || fail "a second start did not hand its arguments over"
kill -0 "$pid" 2>/dev/null || fail "the running Vek ended on a second start"
terminate "$pid"
grep -q 'SMOKE-ACCOUNT' "$database" || fail "the unreadable account was lost"
grep -q 'Kept as it is' "$database" || fail "the unreadable account was changed"
grep -q 'Vek.ZTServiceOfALaterVersion' "$database" || fail "the unreadable account was changed"
echo "vek started, took a second start's arguments and saved on SIGTERM"
