#!/bin/sh
# shellcheck shell=sh
# The real-kernel tests, run by the test machine's init (busybox sh): the
# built tavirecv and tavisend, unchanged, against the kernel's own GPIO code,
# on gpio-sim chips laid out as on the boards. One line per check: "ok - ",
# "not ok - " or "SKIP - "; "# " lines say what the kernel showed. The
# status is 0 when no check failed.
set -u

BIN=/opt/tavi
RECV=$BIN/tavirecv
SEND=$BIN/tavisend
DRIVER=$BIN/kernel_driver
SIM=/sys/kernel/config/gpio-sim
GPIO=/sys/class/gpio
PORT=18
# tavisend's pin line for BCM 18.
PIN_LINE="Pin = 12, Port(BCM) = 18 Port(wPi) = 1"
# Wait limits, in seconds: a time-out comes in the last of them.
SHORT_WAIT=1
FRAME_WAIT=2
# How long the receiver is given to reach its wait before a frame is played.
SETTLE_US=300000
# Each code is played this many times.
FRAME_TRIALS=4
SAMPLES_TIMED=2000
# How the receiver is asked for its character-device path.
CHARDEV_OPTION=--chardev

# The codes played, as MODE:BYTES; tavisend makes their waveforms on the
# wiringPi stand-in.
FRAMES="0:12 34 04 80
0:23 CB 26 01 00
1:04 FB 08 F7
1:AC 53 84 7B
2:15 01"
# One code, for the layouts beyond the first.
ONE_FRAME="1:04 FB 08 F7"

passed=0
failed=0
skipped=0

ok() {
    passed=$((passed + 1))
    echo "ok - $*"
}
not_ok() {
    failed=$((failed + 1))
    echo "not ok - $*"
}
skip() {
    skipped=$((skipped + 1))
    echo "SKIP - $*"
}
note() { echo "# $*"; }

# check WHAT EXPECTED GOT
check() {
    if [ "$3" = "$2" ]; then
        ok "$1"
    else
        not_ok "$1: expected [$2], got [$3]"
    fi
}

# run PROGRAM ARGS...: sets out, err (without trailing newlines) and status.
run() {
    "$@" >/tmp/run.out 2>/tmp/run.err
    status=$?
    out=$(cat /tmp/run.out)
    err=$(cat /tmp/run.err)
}

# check_run WHAT OUT ERR STATUS: the last run's three results.
check_run() {
    check "$1" "out [$2] err [$3] status $4" "out [$out] err [$err] status $status"
}

kernel_write() { "$DRIVER" write "$1" "$2"; }

exists() { [ -e "$1" ] && echo present || echo absent; }

# Whether the line is exported, and who holds it.
line_state() { echo "$(exists "$GPIO/gpio$LINE") $("$DRIVER" consumer "$CHIP" $PORT)"; }

# The running kernel's version as one number: 6.12 is 612.
kernel_generation() {
    uname -r | sed 's/^\([0-9]*\)\.\([0-9]*\).*/\1 \2/' | {
        read -r major minor
        echo $((major * 100 + minor))
    }
}

# ------------------------------------------------------------ the layouts

# Each bank as label:lines:base, the base that the kernel gives it from 6.6
# on (dynamic numbers from 512 up, in the order the chips come up), which is
# also what the sysfs stand-in's layout of that name says. The header's
# chip is the one whose label starts with "pinctrl-".
layout_banks() {
    case $1 in
    pi0-3) echo "pinctrl-bcm2835:54:512 raspberrypi-exp-gpio:8:566" ;;
    pi4) echo "pinctrl-bcm2711:58:512 raspberrypi-exp-gpio:8:570" ;;
    pi5) echo "gpio-brcmstb@107d508500:32:512 gpio-brcmstb@107d508520:4:544" \
        "gpio-brcmstb@107d517c00:17:548 gpio-brcmstb@107d517c20:6:565 pinctrl-rp1:54:571" ;;
    # A chip that neither program knows: they fall back to the port itself.
    unknown) echo "gpio-unknown:54:512" ;;
    esac
}

# The header lines are named as the boards' device trees name them.
NAMED_LINES=54

field() { echo "$1" | cut -d: -f"$2"; }

# make_layout NAME: the gpio-sim device, live, with the header line pulled
# up. Sets CHIP (the header chip's character device), HEADER_LABEL, PULL
# (the header line's pull attribute) and, where the legacy interface
# numbers lines, BASE and LINE (the sysfs number of PORT).
make_layout() {
    dev=$SIM/$1
    mkdir "$dev"
    bank=0
    header_bank=
    for spec in $(layout_banks "$1"); do
        dir=$dev/gpio-bank$bank
        mkdir "$dir"
        field "$spec" 1 >"$dir/label"
        field "$spec" 2 >"$dir/num_lines"
        case $spec in
        pinctrl-* | gpio-unknown:*)
            header_bank=$dir
            HEADER_LABEL=$(field "$spec" 1)
            line=0
            while [ $line -lt $NAMED_LINES ]; do
                mkdir "$dir/line$line"
                echo "GPIO$line" >"$dir/line$line/name"
                line=$((line + 1))
            done
            ;;
        esac
        bank=$((bank + 1))
    done
    echo 1 >"$dev/live"
    chip_name=$(cat "$header_bank/chip_name")
    CHIP=/dev/$chip_name
    PULL=/sys/devices/platform/$(cat "$dev/dev_name")/$chip_name/sim_gpio$PORT/pull
    BASE=
    LINE=
    if [ -e $GPIO/export ]; then
        for entry in "$GPIO"/gpiochip*; do
            if [ "$(cat "$entry/label")" = "$HEADER_LABEL" ]; then
                BASE=$(cat "$entry/base")
            fi
        done
        LINE=$((BASE + PORT))
    fi
    # gpio-sim lines rest pulled down; a receiver module's output rests high.
    echo pull-up >"$PULL"
}

remove_layout() {
    dev=$SIM/$1
    echo 0 >"$dev/live"
    for dir in "$dev"/gpio-bank*; do
        for line in "$dir"/line*; do
            if [ -d "$line" ]; then rmdir "$line"; fi
        done
        rmdir "$dir"
    done
    rmdir "$dev"
}

# ------------------------------------------------------------ frames

make_waves() {
    echo "$FRAMES" | while IFS=: read -r mode bytes; do
        # shellcheck disable=SC2086 # each byte an argument of its own
        TAVI_SIM_TRACE="/tmp/wave.$mode.$(echo $bytes | tr -d ' ')" "$SEND" $PORT "$mode" $bytes \
            >/dev/null
    done
}

# play_frames WHAT FRAMES RECEIVER...: each code played FRAME_TRIALS times
# to a receiver of its format, which must print it or refuse it ("00 ",
# the time-out), never print another code; and each must come through at
# least once.
play_frames() {
    played_what=$1
    played_frames=$2
    shift 2
    echo "$played_frames" | while IFS=: read -r mode bytes; do
        wave="/tmp/wave.$mode.$(echo "$bytes" | tr -d ' ')"
        decoded=0
        refused=0
        wrong=
        latest=0
        trial=0
        while [ $trial -lt $FRAME_TRIALS ]; do
            # Off the driver's core, where the guest has two.
            taskset -c 0 "$@" $PORT "$mode" $FRAME_WAIT >/tmp/frame.out 2>/tmp/frame.err &
            receiver=$!
            usleep $SETTLE_US
            late=$("$DRIVER" play "$PULL" "$wave" 2>&1 | sed -n 's/.*latest edge \([0-9]*\) us late/\1/p')
            [ "${late:-0}" -gt "$latest" ] && latest=$late
            wait $receiver
            got="$(cat /tmp/frame.out) status $?"
            case $got in
            "$bytes  status 0") decoded=$((decoded + 1)) ;;
            "00  status 0") refused=$((refused + 1)) ;;
            *) wrong="$wrong [$got $(cat /tmp/frame.err)]" ;;
            esac
            trial=$((trial + 1))
        done
        summary="$decoded decoded, $refused refused of $FRAME_TRIALS; edges at most $latest us late"
        if [ -n "$wrong" ]; then
            echo "not ok - $played_what: $bytes: another code:$wrong; $summary"
        elif [ $decoded -eq 0 ]; then
            echo "not ok - $played_what: $bytes: never decoded; $summary"
        else
            echo "ok - $played_what: $bytes: $summary"
        fi
    done >/tmp/frames.log
    cat /tmp/frames.log
    passed=$((passed + $(grep -c '^ok' /tmp/frames.log)))
    failed=$((failed + $(grep -c '^not ok' /tmp/frames.log)))
}

# ------------------------------------------------------------ the checks

# The chips' numbering, against what the stand-in's layout of the same name
# says.
check_numbering() {
    name=$1
    for spec in $(layout_banks "$name"); do
        label=$(field "$spec" 1)
        found=
        for entry in "$GPIO"/gpiochip*; do
            [ "$(cat "$entry/label")" = "$label" ] || continue
            found="base $(cat "$entry/base"), $(cat "$entry/ngpio") lines"
            [ -L "$entry" ] || not_ok "$name: $entry is not a link"
        done
        if [ "$(kernel_generation)" -ge 606 ]; then
            check "$name: chip $label numbered as on the board" \
                "base $(field "$spec" 3), $(field "$spec" 2) lines" "$found"
        else
            note "$name: chip $label: $found (on the board, before 6.6, its driver asks for base 0)"
        fi
    done
}

# The receiver exports a fresh line and makes it an input; a second run
# finds it ready; both programs' releases hand it back.
check_receiver_sysfs() {
    name=$1
    run "$RECV" $PORT 255 0
    check_run "$name: tavirecv on a fresh line" "00 " "" 0
    check "$name: tavirecv exported the line as an input, for sysfs" "in present sysfs" \
        "$(cat "$GPIO/gpio$LINE/direction") $(line_state)"
    [ -L "$GPIO/gpio$LINE" ] || not_ok "$name: $GPIO/gpio$LINE is not a link"
    check "$name: the value file follows the line" "1" "$(cat "$GPIO/gpio$LINE/value")"
    run "$RECV" $PORT 255 0
    check_run "$name: tavirecv on an exported line" "00 " "" 0
    echo pull-down >"$PULL"
    check "$name: the value file reads a line pulled down" "0" "$(cat "$GPIO/gpio$LINE/value")"
    echo pull-up >"$PULL"

    run "$RECV" $PORT -1
    check_run "$name: tavirecv releases the line" "-1" "" 0
    check "$name: nothing left after the receiver's release" "absent unused" "$(line_state)"
    run "$RECV" $PORT -1
    check_run "$name: tavirecv releases a line that is not exported (the kernel's refusal unseen)" \
        "-1" "" 0

    kernel_write $GPIO/export "$LINE" >/dev/null
    run "$SEND" $PORT -1
    check_run "$name: tavisend releases the line" "unexport
$PIN_LINE
Disabled Port" "" 0
    check "$name: nothing left after the transmitter's release" "absent unused" "$(line_state)"
}

# Another program holds the line: the kernel refuses the export, and the
# receiver's direction file never comes.
check_held_line() {
    name=$1
    check "$name: the kernel refuses to export a line another program holds" "EBUSY" \
        "$("$DRIVER" hold "$CHIP" $PORT -- "$DRIVER" write $GPIO/export "$LINE")"
    run "$DRIVER" hold "$CHIP" $PORT -- "$RECV" $PORT 255 $SHORT_WAIT
    check_run "$name: tavirecv on a line another program holds" "9" \
        "IO Error $GPIO/gpio$LINE/direction" 255
    check "$name: the held line is free afterwards, not exported" "absent unused" "$(line_state)"
    check "$name: a release of the held line (the kernel's refusal unseen) leaves the holder be" \
        "-1 tavi-kernel-test" \
        "$("$DRIVER" hold "$CHIP" $PORT -- /bin/sh -c "$RECV $PORT -1; $DRIVER consumer $CHIP $PORT" |
            tr '\n' ' ' | sed 's/ $//')"
}

# What the kernel answers to each write the programs make, and to the
# refusals that the sysfs stand-in models.
check_kernel_answers() {
    name=$1
    check "$name: export of a number no chip covers" "EINVAL" "$(kernel_write $GPIO/export 100000)"
    check "$name: export" "OK" "$(kernel_write $GPIO/export "$LINE")"
    check "$name: the direction file is there as soon as the export returns" "writable" \
        "$([ -w "$GPIO/gpio$LINE/direction" ] && echo writable)"
    check "$name: export of an exported line" "EBUSY" "$(kernel_write $GPIO/export "$LINE")"
    check "$name: direction in" "OK" "$(kernel_write "$GPIO/gpio$LINE/direction" in)"
    check "$name: a direction other than in, out, low, high" "EINVAL" \
        "$(kernel_write "$GPIO/gpio$LINE/direction" sideways)"
    check "$name: a value written to an input" "EPERM" "$(kernel_write "$GPIO/gpio$LINE/value" 1)"
    check "$name: unexport" "OK" "$(kernel_write $GPIO/unexport "$LINE")"
    check "$name: unexport of a line that is not exported" "EINVAL" \
        "$(kernel_write $GPIO/unexport "$LINE")"
    check "$name: no value file for a line that is not exported" "absent" \
        "$(exists "$GPIO/gpio$LINE/value")"
    hex=$(printf '0x%x' "$LINE")
    note "$name: the kernel reads numbers as C does: export $hex: $(kernel_write $GPIO/export "$hex"), then unexport +$LINE: $(kernel_write $GPIO/unexport "+$LINE") (the programs write plain decimals)"
    extra=
    for entry in "$GPIO"/*; do
        case ${entry#"$GPIO"/} in
        export | unexport | gpiochip[0-9]* | gpio[0-9]*) ;;
        *) extra="$extra ${entry#"$GPIO"/}" ;;
        esac
    done
    [ -z "$extra" ] || note "$name: $GPIO also lists$extra (the programs look at gpiochip* alone)"
    note "$name: one sample of the value file (open, read, close) takes $(kernel_write $GPIO/export "$LINE" >/dev/null
        "$DRIVER" sample "$GPIO/gpio$LINE/value" $SAMPLES_TIMED
        kernel_write $GPIO/unexport "$LINE" >/dev/null) on this machine's clock"
}

# The pull utility runs while the receiver holds the value file open, and
# inherits no sysfs file. A stand-in for Raspberry Pi OS's utility notes
# what it sees.
check_pull_utility() {
    name=$1
    cat >/usr/bin/pinctrl <<'STUB'
#!/bin/sh
{
    echo "args: $*"
    for fd in /proc/$$/fd/*; do
        case $(readlink "$fd") in /sys/*) echo "inherited: $(readlink "$fd")" ;; esac
    done
    p=$$
    while [ "$p" -gt 1 ] && [ "$(cat /proc/$p/comm)" != tavirecv ]; do
        p=$(cut -d' ' -f4 /proc/$p/stat)
    done
    for fd in /proc/$p/fd/*; do
        file=$(readlink "$fd")
        case $file in */value) echo "receiver holds: $(basename "$(dirname "$file")")/value" ;; esac
    done
} >>/tmp/pinctrl.log
STUB
    chmod +x /usr/bin/pinctrl
    rm -f /tmp/pinctrl.log
    run "$RECV" $PORT 255 0
    rm -f /usr/bin/pinctrl
    check "$name: tavirecv runs the pull utility with the value file open, none inherited" \
        "args: set $PORT pn
receiver holds: gpio$LINE/value" "$(cat /tmp/pinctrl.log 2>&1)"
    "$RECV" $PORT -1 >/dev/null
}

has_chardev_path() { "$RECV" --help 2>&1 | grep -q -e "$CHARDEV_OPTION"; }

# check_chardev WHAT FRAMES RECEIVER...: frames through the character
# device, a held line refused, nothing left behind.
check_chardev() {
    what=$1
    frames=$2
    shift 2
    play_frames "$what: frames on the character device" "$frames" "$@"
    check "$what: the character-device path leaves the line free" "unused" \
        "$("$DRIVER" consumer "$CHIP" $PORT)"
    if [ -n "$LINE" ]; then
        check "$what: the character-device path exports nothing" "absent" \
            "$(exists "$GPIO/gpio$LINE")"
    fi
    run "$DRIVER" hold "$CHIP" $PORT -- "$@" $PORT 255 $SHORT_WAIT
    if [ "$out" = 9 ] && [ $status -eq 255 ] && [ -n "$err" ]; then
        ok "$what: the character-device path refuses a line another program holds: $err"
    else
        not_ok "$what: the character-device path on a held line: out [$out] err [$err] status $status"
    fi
}

# ------------------------------------------------------------ the kernels

legacy_kernel_tests() {
    chardev=
    if has_chardev_path; then
        chardev=yes
    else
        skip "the character-device path: tavirecv --help does not mention $CHARDEV_OPTION"
    fi
    for name in pi0-3 pi4 pi5; do
        make_layout "$name"
        check_numbering "$name"
        check_receiver_sysfs "$name"
        check_held_line "$name"
        if [ "$name" = pi4 ]; then
            check_kernel_answers "$name"
            check_pull_utility "$name"
            play_frames "$name: frames on sysfs" "$FRAMES" "$RECV"
            "$RECV" $PORT -1 >/dev/null
            [ -z "$chardev" ] || check_chardev "$name" "$FRAMES" "$RECV" $CHARDEV_OPTION
        else
            play_frames "$name: frames on sysfs" "$ONE_FRAME" "$RECV"
            "$RECV" $PORT -1 >/dev/null
            [ -z "$chardev" ] || check_chardev "$name" "$ONE_FRAME" "$RECV" $CHARDEV_OPTION
        fi
        remove_layout "$name"
    done

    make_layout unknown
    run "$RECV" $PORT 255 $SHORT_WAIT
    check_run "unknown chip: tavirecv exports the port itself, which no chip covers" "9" \
        "IO Error $GPIO/gpio$PORT/direction" 255
    check "unknown chip: the kernel's answer to that export" "EINVAL" \
        "$(kernel_write $GPIO/export $PORT)"
    run "$SEND" $PORT -1
    check_run "unknown chip: tavisend's release of the port itself (the kernel's refusal unseen)" \
        "unexport
$PIN_LINE
Disabled Port" "" 0
    remove_layout unknown
}

# Without the legacy interface only the per-chip files (chipN: label,
# ngpio, export and unexport by offset) and the character device remain.
no_legacy_kernel_tests() {
    make_layout pi4
    check "no legacy interface: neither the global export file nor gpiochipN entries" \
        "absent absent" "$(exists $GPIO/export) $(exists "$(echo "$GPIO"/gpiochip* | cut -d' ' -f1)")"
    chip_dir=
    for entry in "$GPIO"/chip*; do
        [ "$(cat "$entry/label")" = "$HEADER_LABEL" ] && chip_dir=$entry
    done
    check "no legacy interface: the per-chip export takes the offset" "OK present" \
        "$(kernel_write "$chip_dir/export" $PORT) $(exists "$chip_dir/gpio$PORT/value")"
    kernel_write "$chip_dir/unexport" $PORT >/dev/null
    note "no legacy interface: opening the missing unexport file as the programs do (created when missing): $(kernel_write $GPIO/unexport $PORT)"
    if has_chardev_path; then
        play_frames "no legacy interface: frames, no option" "$FRAMES" "$RECV"
        check_chardev "no legacy interface" "$ONE_FRAME" "$RECV" $CHARDEV_OPTION
        run "$RECV" $PORT -1
        check_run "no legacy interface: tavirecv's release says why it cannot be" "9" \
            "IO Error, no $GPIO/unexport: this kernel has no sysfs GPIO export, and the character device keeps no line after a run" \
            255
    else
        run "$RECV" $PORT 255 $SHORT_WAIT
        check_run "no legacy interface: tavirecv, which has no character-device path yet, cannot export" \
            "9" "IO Error" 255
        note "no legacy interface: the global export file is gone, which is all the sysfs path can say"
        skip "no legacy interface: frames on the character device: tavirecv --help does not mention $CHARDEV_OPTION"
        run "$RECV" $PORT -1
        check_run "no legacy interface: tavirecv's release (no unexport file)" "9" "IO Error" 255
    fi
    run "$SEND" $PORT -1
    check_run "no legacy interface: tavisend's release (no unexport file)" "unexport
$PIN_LINE
9" "IO Error" 255
    remove_layout pi4
}

echo "tests: $(uname -r) ($(cat /tests/kernel-name)), $(nproc) core(s)"
make_waves
if [ -e $GPIO/export ]; then
    legacy_kernel_tests
else
    no_legacy_kernel_tests
fi
echo "tests: $passed passed, $failed failed, $skipped skipped; $(cut -d' ' -f1 /proc/uptime) s since boot"
[ $failed -eq 0 ]
