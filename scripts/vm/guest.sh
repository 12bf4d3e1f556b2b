# shellcheck shell=bash
# Sourced by scripts/vm-test: the test machine's initramfs and its boot.
# The guest runs the host's x86-64 binaries of build/default with the shared
# libraries they were linked against, busybox for everything else.

BUILD=build/default
GUEST_PROGRAMS=("$BUILD/tavirecv/tavirecv" "$BUILD/tavisend/tavisend"
    "$BUILD/tests/kernel/kernel_driver")
# tavisend loads wiringPi's library; the guest has the stand-in's (its
# release never calls it, and its trace makes the test frames).
WIRINGPI_STANDIN=$BUILD/sim/wiringpi/libwiringPi.so
# v4l-utils' ir-ctl, the kernel's own IR tool, to check both programs'
# LIRC paths against in the guest.
IR_CTL=/usr/bin/ir-ctl
GUEST_LIBRARY_DIR=lib/x86_64-linux-gnu
# The whole run, boot to power-off, may take this long.
VM_TIMEOUT_SECONDS=${TAVI_VM_TIMEOUT:-900}
VM_MEMORY=512M
# The guest's clock. By default it counts executed instructions (QEMU's
# icount, 2^shift ns each; TAVI_VM_ICOUNT_SHIFT, 2: 4 ns): the machine's own
# load cannot stretch a frame, so a frame's timing is the driver's and the
# receiver's alone and a run is repeatable. The driver and the receiver then
# share one core, as on a Pi Zero. With VM_LOOSE_TIMING the guest runs on
# the host's clock with two cores, and every stall of the host shows in the
# frames.
VM_LOOSE_TIMING=
VM_ICOUNT_SHIFT=${TAVI_VM_ICOUNT_SHIFT:-2}
vm_machine() {
    if [[ -n $VM_LOOSE_TIMING ]]; then
        echo "-accel tcg,thread=multi -smp 2"
    else
        echo "-accel tcg -icount shift=$VM_ICOUNT_SHIFT,sleep=off -smp 1"
    fi
}

# copy_libraries ROOT BINARY: what the dynamic linker loads for it, at the
# same paths (the stand-in's wiringPi aside).
copy_libraries() {
    local root=$1 library
    while read -r library; do
        [[ -n $library && $library != */libwiringPi.so ]] || continue
        mkdir -p "$root$(dirname "$library")"
        cp -L "$library" "$root$library"
    done < <(ldd "$2" | grep -o '/[^ ]*' | sort -u)
}

# The real captures beside the project, when there: shared with the guest
# read-only (9p over virtio), which reads them where they are. Sets
# CAPTURES_SHARE to QEMU's options for it (a comma in a path doubled).
CAPTURES_DIR=../shared/captures
captures_share() {
    local path
    CAPTURES_SHARE=()
    [[ -f $CAPTURES_DIR/captures.jsonl ]] || return 0
    path=$(realpath "$CAPTURES_DIR")
    CAPTURES_SHARE=(-fsdev "local,id=captures,path=${path//,/,,},security_model=none,readonly=on"
        -device "virtio-9p-pci,fsdev=captures,mount_tag=captures")
}

# make_initramfs KERNEL KERNEL_DIR FILE
make_initramfs() {
    local kernel=$1 kernel_dir=$2 file=$3 root program applet
    root=$(mktemp -d)
    mkdir -p "$root"/{bin,usr/bin,proc,sys,dev,tmp,opt/tavi,tests,lib/modules,$GUEST_LIBRARY_DIR}
    cp /bin/busybox "$root/bin/busybox"
    for applet in $(/bin/busybox --list); do
        [[ $applet == busybox ]] || ln -s busybox "$root/bin/$applet"
    done
    for program in "${GUEST_PROGRAMS[@]}"; do
        cp "$program" "$root/opt/tavi/"
        copy_libraries "$root" "$program"
    done
    cp "$WIRINGPI_STANDIN" "$root/$GUEST_LIBRARY_DIR/"
    cp "$IR_CTL" "$root/usr/bin/"
    copy_libraries "$root" "$IR_CTL"
    cp scripts/vm/init "$root/init"
    cp tests/kernel/guest_tests.sh "$root/tests/"
    echo "$kernel" >"$root/tests/kernel-name"
    if [[ -d $kernel_dir/modules ]]; then
        cp "$kernel_dir"/modules/* "$root/lib/modules/"
    fi
    (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$file"
    rm -rf "$root"
}

# boot_tests KERNEL KERNEL_DIR: boots the kernel with the tests; true when
# they all passed. The console goes to a log in the cache; the tests' lines
# are shown as they come. Sets SECONDS_BOOT (for the caller's summary).
boot_tests() {
    local kernel=$1 kernel_dir=$2 initramfs log started
    mkdir -p "$VM_CACHE/logs"
    initramfs=$VM_CACHE/logs/$kernel.initramfs.gz
    log=$VM_CACHE/logs/$kernel.log
    make_initramfs "$kernel" "$kernel_dir" "$initramfs"
    captures_share
    started=$SECONDS
    # shellcheck disable=SC2046 # the machine's options are words of their own
    timeout "$VM_TIMEOUT_SECONDS" qemu-system-x86_64 $(vm_machine) "${CAPTURES_SHARE[@]}" -cpu max \
        -m "$VM_MEMORY" -nographic -no-reboot \
        -kernel "$kernel_dir/vmlinuz" -initrd "$initramfs" \
        -append "console=ttyS0 panic=-1 quiet loglevel=3 preempt=full" </dev/null 2>&1 |
        tr -d '\r' | tee "$log" |
        grep --line-buffered -E '^(ok|not ok|SKIP|#|tests:|init:|Kernel panic)' || true
    # shellcheck disable=SC2034 # read by scripts/vm-test
    SECONDS_BOOT=$((SECONDS - started))
    echo "   console log: $log"
    grep -qx 'TAVI-VM-STATUS 0' "$log"
}
