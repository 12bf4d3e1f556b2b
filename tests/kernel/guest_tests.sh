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

# ------------------------------------------------------------ LIRC

LIRC=/dev/lirc0
LOOPBACK_MODULE=/lib/modules/rc-loopback.ko
# The codes sent through rc-loopback, one a protocol, as SEND|EXPECTED: the
# transmission text given to tavisend and what tavirecv --all prints of it
# (the repeat rule applied, the toggle and the twins' bytes shown, each gap
# to the microsecond as the encoder made it; Pioneer's frame is NEC's at
# 40 kHz, and the receiver sees no carrier).
PROTOCOL_CODES="aeha 11 DA 27 F0 00 00 00 02|aeha 11 DA 27 F0 00 00 00 02
kaseikyo 02 20 A0 00 01 A1|kaseikyo 02 20 A0 00 01 A1
nec 04 FB 08 F7|nec 04 FB 08 F7
nec 04 FB 08 F7 gap 40000 nec-repeat|nec 04 FB 08 F7 gap 40000 nec-repeat
nec-repeat|nec-repeat
samsung32 07 07 02 FD|samsung32 07 07 02 FD
sirc 15 01|sirc15 15 01 gap 22200 sirc15 15 01 gap 22200 sirc15 15 01
sirc12 15 01|sirc12 15 01 gap 25800 sirc12 15 01 gap 25800 sirc12 15 01
sirc15 2F 1A|sirc15 2F 1A gap 19800 sirc15 2F 1A gap 19800 sirc15 2F 1A
sirc20 28 3A 07|sirc20 28 3A 07 gap 13200 sirc20 28 3A 07 gap 13200 sirc20 28 3A 07
rc5 05 35 00|rc5 05 35 00
rc5x 0A 55 00|rc5x 0A 55 00
rc6 00 0C 00|rc6 00 0C 00
rc6-mce 80 0F 04 0D|rc6-mce 80 0F 04 0D
jvc 03 09|jvc 03 09
sharp 01 02|sharp 01 02 01 gap 43560 sharp 01 FD 02
denon 02 03|denon 02 03 00 gap 43560 denon 02 FC 03
nec42 01 00 FE 1F 0C F3|nec42 01 00 FE 1F 0C F3
pioneer A5 5A 38 C7|nec A5 5A 38 C7
rca 0F 2A|rca 0F 2A"
# ir-ctl's scancodes (the kernel's layout of each protocol) and what
# tavirecv --all names them.
IR_CTL_CODES="nec:0x0408|nec 04 FB 08 F7
necx:0x04fa08|nec 04 FA 08 F7
rc5:0x0535|rc5 05 35 00
rc5:0x0a55|rc5x 0A 55 00
rc6_0:0x000c|rc6 00 0C 00
rc6_mce:0x800f040d|rc6-mce 80 0F 04 0D
jvc:0x0309|jvc 03 09"

lirc_timeout() { ir-ctl -d $LIRC -f | sed -n 's/.*Receiving timeout \([0-9]*\) microseconds.*/\1/p'; }

# wait_for_open PID: until the process holds the LIRC device open (a sample
# sent before that reaches no reader), two seconds at most.
wait_for_open() {
    tries=0
    while [ $tries -lt 400 ]; do
        for fd in /proc/"$1"/fd/*; do
            [ "$(readlink "$fd" 2>/dev/null)" = $LIRC ] && return 0
        done
        [ -d /proc/"$1" ] || return 1
        usleep 5000
        tries=$((tries + 1))
    done
    return 1
}

# through RECEIVER_ARGS -- SENDER...: tavirecv --lirc with the arguments
# reads what the sender sends; sets got (its output, one line) and
# got_status, sent_status.
through() {
    receiver_args=$1
    shift
    # shellcheck disable=SC2086 # the arguments are words of their own
    "$RECV" --lirc $LIRC $receiver_args >/tmp/lirc.out 2>/tmp/lirc.err &
    receiver=$!
    wait_for_open $receiver
    "$@" >/tmp/lirc.sent 2>&1
    sent_status=$?
    wait $receiver
    got_status=$?
    got=$(tr '\n' ' ' </tmp/lirc.out | sed 's/ *$//')
}

# A recording as its marks and spaces alone: "+A -B ...", gaps as spaces.
as_durations() { sed 's/^raw //; s/^gap /-/' | tr '\n' ' ' | sed 's/ *$//'; }

check_lirc_protocols() {
    echo "$PROTOCOL_CODES" | while IFS='|' read -r send expected; do
        # shellcheck disable=SC2086
        through "--all $PORT 3" "$SEND" --lirc $LIRC 17 $send
        if [ "$got [$got_status $sent_status]" = "$expected [0 0]" ]; then
            echo "ok - lirc: tavisend $send: back through rc-loopback as sent"
        else
            echo "not ok - lirc: tavisend $send: expected [$expected], got [$got] status $got_status, sender $sent_status: $(cat /tmp/lirc.err /tmp/lirc.sent)"
        fi
    done >/tmp/lirc.log
    # Every protocol that tavisend lists has a code above.
    for name in $("$SEND" --help | sed -n '/PROTOCOL  /,/raw  /p' | sed 's/.*://; /raw  /d'); do
        echo "$PROTOCOL_CODES" | grep -q "^$name[ |]" ||
            echo "not ok - lirc: protocol $name has no code to send through rc-loopback"
    done >>/tmp/lirc.log
    tally_log /tmp/lirc.log
}

tally_log() {
    cat "$1"
    passed=$((passed + $(grep -c '^ok' "$1")))
    failed=$((failed + $(grep -c '^not ok' "$1")))
}

# Every capture, raw: by tavisend and by ir-ctl, back as sent to the
# microsecond. A frame of more marks and spaces than rc-core's event buffer
# holds (512, all of one write at once on the loopback) loses its end in the
# kernel: the receiver must refuse it ("00 "), never print it cut.
check_lirc_captures() {
    if [ ! -f /captures/captures.jsonl ]; then
        skip "lirc: the captures: no ../shared/captures beside the project"
        return
    fi
    # One a line: the id, then the marks and spaces as "+A -B ... +Z".
    sed -E 's/.*"id": *"([^"]*)".*"durations_us": *\[([0-9, ]*)\].*/\1 \2/; s/,//g' \
        /captures/captures.jsonl |
        awk '{ printf "%s", $1; for (i = 2; i <= NF; ++i) printf " %s%s", i % 2 ? "-" : "+", $i; print "" }' \
            >/tmp/captures.txt
    : >/tmp/lirc.log
    exact=0
    refused=0
    while read -r id durations; do
        count=$(echo "$durations" | wc -w)
        for sender in tavisend ir-ctl; do
            if [ $sender = tavisend ]; then
                # shellcheck disable=SC2086
                through "--raw $PORT 2" "$SEND" --lirc $LIRC 17 raw $durations
            else
                echo "$durations" >/tmp/capture.txt
                through "--raw $PORT 2" ir-ctl -d $LIRC -s /tmp/capture.txt
            fi
            back=$(as_durations </tmp/lirc.out)
            if [ "$count" -lt 510 ] && [ "$back" = "$durations" ]; then
                exact=$((exact + 1))
            elif [ "$count" -ge 510 ] && [ "$got [$got_status]" = "00 [0]" ]; then
                refused=$((refused + 1))
            else
                echo "not ok - lirc: capture $id ($count marks and spaces) by $sender: got [$(echo "$back" | cut -c1-120)] status $got_status, sender $sent_status"
            fi
        done
    done </tmp/captures.txt >>/tmp/lirc.log
    total=$(($(wc -l </tmp/captures.txt) * 2))
    if ! grep -q '^not ok' /tmp/lirc.log; then
        echo "ok - lirc: every capture by tavisend and by ir-ctl: $exact back exactly, $refused longer than rc-core's buffer refused, of $total" >>/tmp/lirc.log
    fi
    tally_log /tmp/lirc.log
}

# ir-ctl sends scancodes, tavirecv names them; tavisend sends, ir-ctl
# receives the same durations.
check_lirc_ir_ctl() {
    echo "$IR_CTL_CODES" | while IFS='|' read -r scancode expected; do
        through "--all $PORT 3" ir-ctl -d $LIRC -S "$scancode"
        check "lirc: ir-ctl -S $scancode, named by tavirecv" "$expected [0 0]" \
            "$got [$got_status $sent_status]"
    done
    # Two frames in one write: the gap too as the kernel timed it.
    sent="+9000 -4500 +560 -560 +560 -1690 +560 -40000 +9000 -2250 +560"
    ir-ctl -d $LIRC -r --mode2 >/tmp/irctl.out 2>&1 &
    reader=$!
    wait_for_open $reader
    # shellcheck disable=SC2086
    "$SEND" --lirc $LIRC 17 raw $sent >/dev/null
    usleep 300000
    kill $reader
    wait $reader
    check "lirc: tavisend raw, received by ir-ctl -r as sent" "$sent" \
        "$(sed -n 's/^pulse /+/p; s/^space /-/p' /tmp/irctl.out | tr '\n' ' ' | sed 's/ *$//')"
}

# The classic modes through the device, their echo unchanged.
check_lirc_classic() {
    for code in "0:12 34 04 80" "1:04 FB 08 F7" "2:15 01"; do
        mode=${code%%:*}
        bytes=${code#*:}
        # shellcheck disable=SC2086
        through "$PORT $mode 3" "$SEND" --lirc $LIRC 17 "$mode" $bytes
        check "lirc: classic mode $mode $bytes sent and received" "$bytes [0 0]" \
            "$got [$got_status $sent_status]"
        # shellcheck disable=SC2086
        check "lirc: classic mode $mode: the echo as on wiringPi" \
            "$(TAVI_SIM_TRACE=/dev/null "$SEND" 17 "$mode" $bytes)" "$(cat /tmp/lirc.sent)"
    done
}

# The limits of the device and the kernel, and the device's errors.
check_lirc_limits() {
    before=$(lirc_timeout)
    "$RECV" --lirc $LIRC $PORT 255 2 >/dev/null &
    receiver=$!
    wait_for_open $receiver
    during=$(lirc_timeout)
    wait $receiver
    check "lirc: the receive timeout set for the run and put back" \
        "200000 then $before" "$during then $(lirc_timeout)"
    "$RECV" --lirc $LIRC --all $PORT >/dev/null &
    receiver=$!
    wait_for_open $receiver
    kill -TERM $receiver
    wait $receiver
    check "lirc: the receive timeout put back when a signal ends the receiver" "$before" \
        "$(lirc_timeout)"

    # A noise pulse, a timeout, then a frame: the space that the kernel puts
    # before the frame's first pulse (the time since the timeout) is no
    # part of it.
    "$RECV" --lirc $LIRC $PORT 1 3 >/tmp/lirc.out &
    receiver=$!
    wait_for_open $receiver
    "$SEND" --lirc $LIRC 17 raw +500 >/dev/null
    usleep 300000
    "$SEND" --lirc $LIRC 17 nec 04 FB 08 F7 >/dev/null
    wait $receiver
    check "lirc: a frame after noise and a timeout, classic NEC" "04 FB 08 F7 " "$(cat /tmp/lirc.out)"

    # A pulse over 50 ms: the loopback reports an OVERFLOW, samples lost.
    through "--raw $PORT 2" "$SEND" --lirc $LIRC 17 raw +60000 -500 +500
    check "lirc: an overflow refuses the recording" "00 [0 0]" "$got [$got_status $sent_status]"

    # Frames at two carriers: two writes, the gap slept between them. The
    # loopback hands each write over at once and ends it with a timeout, so
    # the receiver sees the second one as a transmission of its own.
    start=$(cut -d' ' -f1 /proc/uptime)
    run "$SEND" --lirc $LIRC 17 raw +9000 -4500 +560 carrier 40000 gap 500000 raw +2400 -600 +1200
    end=$(cut -d' ' -f1 /proc/uptime)
    took=$(echo "$start $end" | awk '{ printf "%d", ($2 - $1) * 1000 }')
    if [ "$status" -eq 0 ] && [ "$took" -ge 500 ]; then
        ok "lirc: two carriers, two writes, the gap between them slept ($took ms for 514 ms of signal)"
    else
        not_ok "lirc: two carriers: status $status, $took ms for 514 ms of signal: $out $err"
    fi

    long=$(awk 'BEGIN { for (i = 0; i < 1025; ++i) printf "%s%d ", i % 2 ? "-" : "+", 500 }')
    # shellcheck disable=SC2086
    run "$SEND" --lirc $LIRC 17 raw $long
    check "lirc: a frame of more marks and spaces than one write takes" \
        "Transmission Error, frame 1: 1025 marks and spaces of 512500 us, more than one write to $LIRC takes (1024, 1000000 us)" \
        "$err"
    run "$SEND" --lirc $LIRC 17 raw +600000 -399970 +40
    check "lirc: a frame longer than one write takes" \
        "Transmission Error, frame 1: 3 marks and spaces of 1000010 us, more than one write to $LIRC takes (1024, 1000000 us)" \
        "$err"
    run "$SEND" --lirc /dev/lirc9 17 nec 04 FB 08 F7
    check "lirc: tavisend on a device that is not there" "255 IO Error /dev/lirc9: No such file or directory" "$status $err"
    run "$RECV" --lirc /dev/null $PORT 255 1
    check_run "lirc: tavirecv on a device that is no LIRC device" "9" \
        "IO Error /dev/null: not a LIRC device: Inappropriate ioctl for device" 255

    # The driver goes while the sender sleeps a gap (two writes: more than
    # a second in all): the next write fails.
    "$SEND" --lirc $LIRC 17 raw +560 gap 999999 raw +560 >/tmp/lirc.sent 2>&1 &
    sender=$!
    usleep 300000
    rmmod rc-loopback
    wait $sender
    sent_status=$?
    check "lirc: the device gone under the sender" \
        "IO Error $LIRC: write of 1 marks and spaces: No such device [255]" \
        "$(grep 'IO Error' /tmp/lirc.sent) [$sent_status]"
    insmod $LOOPBACK_MODULE
    usleep 200000
}

lirc_tests() {
    if [ ! -c $LIRC ]; then
        skip "lirc: no $LIRC (this kernel has no rc-loopback module here)"
        return
    fi
    if ! "$RECV" --help 2>&1 | grep -q -e --lirc; then
        skip "lirc: tavirecv --help does not mention --lirc"
        return
    fi
    note "lirc: $(ir-ctl -d $LIRC -f | tr '\n' ' ' | sed 's/  */ /g')"
    lirc_started=$(cut -d' ' -f1 /proc/uptime)
    check_lirc_protocols
    check_lirc_classic
    check_lirc_ir_ctl
    check_lirc_limits
    check_lirc_captures
    if dmesg | grep -q 'IR event FIFO is full'; then
        note "lirc: the kernel said \"IR event FIFO is full!\" (the frames longer than its buffer)"
    fi
    note "lirc: the LIRC checks took $(echo "$lirc_started $(cut -d' ' -f1 /proc/uptime)" |
        awk '{ printf "%.1f", $2 - $1 }') s of the guest's time"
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
    check_run "no legacy interface: tavisend's release says why it cannot be" "unexport
$PIN_LINE
9" "IO Error, no $GPIO/unexport: this system has no sysfs GPIO interface, so there is no port to release" 255
    remove_layout pi4
}

echo "tests: $(uname -r) ($(cat /tests/kernel-name)), $(nproc) core(s)"
make_waves
if [ -e $GPIO/export ]; then
    legacy_kernel_tests
else
    no_legacy_kernel_tests
fi
lirc_tests
echo "tests: $passed passed, $failed failed, $skipped skipped; $(cut -d' ' -f1 /proc/uptime) s since boot"
[ $failed -eq 0 ]
