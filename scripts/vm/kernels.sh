# shellcheck shell=bash
# Sourced by scripts/vm-test: the test machine's kernels, from Debian's
# packages. The archive is the one this machine's apt already uses; each
# suite gets apt lists, a package cache and a sources file of its own under
# the cache, so the machine's own apt state is never touched.

ALL_KERNELS=(packaged nolegacy 6.12 6.1)

VM_CACHE=${TAVI_VM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tavi-vm}
VM_JOBS=${TAVI_VM_JOBS:-8}
ARCHIVE_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
# The suites' package lists are read anew after this long.
LISTS_MAX_AGE_MINUTES=1440

# What each kernel is: the suite its packages come from and, for the built
# ones, the source package (packaged: the suite's image meta-package).
kernel_suite() {
    case $1 in
    packaged | nolegacy) echo unstable ;;
    6.12) echo trixie ;;
    6.1) echo bookworm ;;
    esac
}
kernel_source_package() {
    case $1 in
    nolegacy) echo linux-source ;; # a meta-package: the suite's current source
    6.12) echo linux-source-6.12 ;;
    6.1) echo linux-source-6.1 ;;
    esac
}
kernel_summary() {
    case $1 in
    packaged) echo "the development suite's kernel as Debian packages it (gpio-sim a module)" ;;
    nolegacy) echo "the development suite's source, built without the legacy sysfs interface" ;;
    6.12) echo "Debian's linux-source-6.12, built (the generation Raspberry Pi OS ships)" ;;
    6.1) echo "Debian's linux-source-6.1, built" ;;
    esac
}

is_kernel() {
    local k
    for k in "${ALL_KERNELS[@]}"; do
        [[ $k == "$1" ]] && return 0
    done
    return 1
}

vm_fail() {
    echo "vm-test: $*" >&2
    exit 1
}

say() { echo "$*" >&2; }

# The Debian archive of this machine's apt configuration.
# shellcheck disable=SC2016 # apt's own $(FIELD) placeholders
archive_uri() {
    local uri
    uri=$(apt-get indextargets --format '$(REPO_URI)' 'Label: Debian' 'Identifier: Packages' \
        2>/dev/null | head -n1)
    if [[ -z $uri ]]; then
        # The lists have not been read yet, so no labels: the first entry
        # that is not a security, updates or backports suite.
        uri=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' \
            2>/dev/null | awk '$1 !~ /security/ && $2 !~ /-(security|updates|backports)$/ { print $1; exit }')
    fi
    [[ -n $uri ]] || vm_fail "no Debian archive in this machine's apt configuration"
    echo "$uri"
}

# use_suite SUITE: APT_OPTIONS for the suite's own apt state, its lists read
# when missing or old.
use_suite() {
    local suite=$1 dir=$VM_CACHE/apt/$1
    mkdir -p "$dir/lists/partial" "$dir/sources.list.d" "$dir/cache/archives/partial"
    APT_OPTIONS=(-o "Dir::Etc::sourcelist=$dir/sources.list"
        -o "Dir::Etc::sourceparts=$dir/sources.list.d"
        -o "Dir::State::Lists=$dir/lists"
        -o "Dir::Cache=$dir/cache"
        -o "APT::Sandbox::User=$(id -un)")
    if [[ -n ${TAVI_VM_REFRESH:-} || ! -f $dir/updated ||
        -n $(find "$dir/updated" -mmin +$LISTS_MAX_AGE_MINUTES) ]]; then
        echo "deb [signed-by=$ARCHIVE_KEYRING] $(archive_uri) $suite main" >"$dir/sources.list"
        say "   reading the package lists of $suite"
        if apt-get "${APT_OPTIONS[@]}" update -qq >"$dir/update.log" 2>&1; then
            touch "$dir/updated"
        elif [[ -f $dir/updated ]]; then
            say "   (could not read them anew; the lists of $(date -r "$dir/updated" +%F) stay)"
        else
            cat "$dir/update.log" >&2
            vm_fail "cannot read the package lists of $suite"
        fi
    fi
}

candidate_version() {
    apt-cache "${APT_OPTIONS[@]}" policy "$1" | sed -n 's/^ *Candidate: //p' | grep -v '(none)' ||
        vm_fail "no package $1 in the suite"
}

# The first package that the package depends on whose name starts with the
# prefix.
dependency_with_prefix() {
    apt-cache "${APT_OPTIONS[@]}" depends "$1" |
        sed -n "s/^ *Depends: \($2[^ ]*\)\$/\1/p" | head -n1
}

# fetch_deb PACKAGE VERSION FOLDER: the package's file, downloaded into the
# folder (a work folder: once the kernel is in the cache, its packages go).
fetch_deb() {
    local package=$1 version=$2 folder=$3 file
    say "   downloading $package $version"
    (cd "$folder" && apt-get "${APT_OPTIONS[@]}" download -qq "$package=$version" >&2) ||
        vm_fail "cannot download $package $version"
    file=$(find "$folder" -maxdepth 1 -name "${package}_*.deb" | head -n1)
    [[ -n $file ]] || vm_fail "apt-get download left no file for $package"
    echo "$file"
}

# store_kernel NAME DIR: DIR.new becomes the kernel's entry in the cache, in
# place of its older ones.
store_kernel() {
    local old
    for old in "$VM_CACHE/kernels/$1"-*; do
        [[ -d $old && $old != "$2.new" ]] && rm -rf "$old"
    done
    mv "$2.new" "$2"
}

# A module file of the tree by module name (names take - and _ alike).
module_file() {
    find "$1" -name "$(tr _ - <<<"$2").ko*" -o -name "$(tr - _ <<<"$2").ko*" | head -n1
}

# add_module TREE NAME: the module after all it depends on, into MODULE_ORDER.
add_module() {
    local tree=$1 name=$2 file dep m
    for m in "${MODULE_ORDER[@]}"; do
        [[ $m == "$name" ]] && return 0
    done
    file=$(module_file "$tree" "$name")
    [[ -n $file ]] || vm_fail "the packaged kernel has no module $name"
    for dep in $(modinfo -F depends "$file" | tr , ' '); do
        add_module "$tree" "$dep"
    done
    MODULE_ORDER+=("$name")
}

unpack_module() {
    case $1 in
    *.xz) xz -dc "$1" ;;
    *.zst) zstd -qdc "$1" ;;
    *.gz) gzip -dc "$1" ;;
    *) cat "$1" ;;
    esac
}

# The modules the guest loads from the packaged kernel, each after what it
# depends on: gpio-sim (with configfs), rc-core with rc-loopback, whose
# /dev/lirc0 sends what is written to it back to its readers, and 9p over
# virtio, the share the guest reads the real captures from (its PCI
# transport too, where the kernel has that as a module, not built in).
PACKAGED_MODULES=(gpio-sim rc-loopback 9pnet_virtio 9p)
PACKAGED_MODULES_IF_THERE=(virtio_pci)

# The development suite's kernel image and the modules the tests need.
packaged_kernel() {
    use_suite unstable
    local image release version dir work packages=() p vmlinuz tree m
    image=$(dependency_with_prefix linux-image-amd64 linux-image-)
    [[ -n $image ]] || vm_fail "the suite's linux-image-amd64 names no image"
    release=${image#linux-image-}
    version=$(candidate_version "$image")
    # A new list of modules makes a new entry.
    dir=$VM_CACHE/kernels/packaged-$release-$version-$(echo "${PACKAGED_MODULES_IF_THERE[*]} ${PACKAGED_MODULES[*]}" | sha256sum | cut -c1-8)
    if [[ -f $dir/vmlinuz ]]; then
        echo "$dir"
        return
    fi
    # Newer packaging splits the image into a binary and a modules package.
    for p in linux-binary- linux-modules-; do
        p=$(dependency_with_prefix "$image" "$p")
        [[ -n $p ]] && packages+=("$p")
    done
    ((${#packages[@]})) || packages=("$image")
    work=$VM_CACHE/work/packaged
    rm -rf "$work" && mkdir -p "$work/root"
    for p in "${packages[@]}"; do
        dpkg-deb -x "$(fetch_deb "$p" "$(candidate_version "$p")" "$work")" "$work/root"
    done
    vmlinuz=$(find "$work/root" -name 'vmlinuz*' -path "*$release*" | head -n1)
    tree=$(find "$work/root" -type d -path "*/lib/modules/$release" | head -n1)
    [[ -n $vmlinuz && -n $tree ]] || vm_fail "$image: no kernel image or no modules in its packages"
    rm -rf "$dir.new" && mkdir -p "$dir.new/modules"
    cp "$vmlinuz" "$dir.new/vmlinuz"
    MODULE_ORDER=()
    for m in "${PACKAGED_MODULES_IF_THERE[@]}"; do
        [[ -z $(module_file "$tree" "$m") ]] || add_module "$tree" "$m"
    done
    for m in "${PACKAGED_MODULES[@]}"; do
        add_module "$tree" "$m"
    done
    for m in "${MODULE_ORDER[@]}"; do
        unpack_module "$(module_file "$tree" "$m")" >"$dir.new/modules/$m.ko"
        echo "$m.ko" >>"$dir.new/modules/load-order"
    done
    find "$work/root" -name "config-$release" -exec cp {} "$dir.new/config" \;
    echo "$release" >"$dir.new/release"
    store_kernel packaged "$dir"
    rm -rf "$work"
    echo "$dir"
}

BASE_CONFIGS="x86_64_defconfig kvm_guest.config"
# The options set on top of the base configurations: the GPIO interfaces,
# gpio-sim built in, a preemptible kernel as the boards' are; and without
# what a guest that only boots an initramfs to a serial console never uses
# (networking, disks, graphics, sound, USB, modules), which halves the build.
config_options() {
    echo "-e EXPERT -e GPIOLIB -e GPIO_SYSFS -e GPIO_CDEV -e CONFIGFS_FS -e GPIO_SIM"
    echo "-e PREEMPT -d PREEMPT_NONE -d PREEMPT_VOLUNTARY -d PREEMPT_LAZY"
    echo "-d NET -d NETDEVICES -d WIRELESS -d BLOCK -d EXT4_FS -d NFS_FS -d DRM -d AGP -d SOUND"
    echo "-d MEDIA_SUPPORT -d USB_SUPPORT -d HID -d INPUT_MOUSE -d INPUT_JOYSTICK -d INPUT_TABLET"
    echo "-d INPUT_TOUCHSCREEN -d PCCARD -d EFI -d SECURITY -d AUDIT -d HIBERNATION -d SUSPEND"
    echo "-d KVM -d MODULES"
    if [[ $1 == nolegacy ]]; then
        echo "-d GPIO_SYSFS_LEGACY"
    fi
    echo "--set-str LOCALVERSION -tavi-$1"
}

# Whether the configuration holds what the tests need.
config_has() {
    local config=$1 option
    for option in GPIOLIB GPIO_SYSFS GPIO_CDEV CONFIGFS_FS GPIO_SIM PREEMPT; do
        grep -qx "CONFIG_$option=y" "$config" || return 1
    done
    if [[ $2 == nolegacy ]]; then
        grep -qx '# CONFIG_GPIO_SYSFS_LEGACY is not set' "$config"
    else
        ! grep -qx '# CONFIG_GPIO_SYSFS_LEGACY is not set' "$config"
    fi
}

# built_kernel NAME: a kernel built from the suite's source package with the
# small configuration, cached by source version and configuration.
built_kernel() {
    local name=$1 source version key dir work deb tree build started
    use_suite "$(kernel_suite "$name")"
    source=$(kernel_source_package "$name")
    if [[ $source == linux-source ]]; then
        source=$(dependency_with_prefix linux-source linux-source-)
        [[ -n $source ]] || vm_fail "the suite's linux-source names no source package"
    fi
    version=$(candidate_version "$source")
    key=$({ echo "$BASE_CONFIGS"; config_options "$name"; } | sha256sum | cut -c1-12)
    dir=$VM_CACHE/kernels/$name-$version-$key
    if [[ -f $dir/vmlinuz ]]; then
        echo "$dir"
        return
    fi
    work=$VM_CACHE/work/$name
    rm -rf "$work" && mkdir -p "$work/build"
    deb=$(fetch_deb "$source" "$version" "$work")
    say "   unpacking $source $version"
    tree=$work/src
    mkdir -p "$tree"
    # The package holds the source as one tarball: unpacked on the way out.
    dpkg-deb --fsys-tarfile "$deb" | tar -xO --wildcards --no-anchored '*.tar.xz' |
        tar -xJ -C "$tree" --strip-components=1
    rm -f "$deb"
    build=$work/build
    # shellcheck disable=SC2086 # two make targets
    make -C "$tree" O="$build" $BASE_CONFIGS >"$work/build.log" 2>&1
    # shellcheck disable=SC2046 # the options are words of their own
    "$tree/scripts/config" --file "$build/.config" $(config_options "$name")
    make -C "$tree" O="$build" olddefconfig >>"$work/build.log" 2>&1
    config_has "$build/.config" "$name" ||
        vm_fail "$source: the configuration lacks what gpio-sim and the tests need"
    say "   building $source $version with $VM_JOBS jobs (log: $work/build.log)"
    started=$SECONDS
    if ! make -C "$tree" O="$build" -j "$VM_JOBS" bzImage >>"$work/build.log" 2>&1; then
        tail -n 30 "$work/build.log" >&2
        vm_fail "building $source failed"
    fi
    rm -rf "$dir.new" && mkdir -p "$dir.new"
    cp "$build/arch/x86/boot/bzImage" "$dir.new/vmlinuz"
    cp "$build/.config" "$dir.new/config"
    make -s -C "$tree" O="$build" kernelrelease >"$dir.new/release"
    echo $((SECONDS - started)) >"$dir.new/build-seconds"
    say "   built in $((SECONDS - started)) s"
    store_kernel "$name" "$dir"
    rm -rf "$work"
    echo "$dir"
}

# The kernel's folder in the cache: vmlinuz, release, and for the packaged
# kernel the modules with their load order.
provide_kernel() {
    case $1 in
    packaged) packaged_kernel ;;
    *) built_kernel "$1" ;;
    esac
}

describe_kernels() {
    local k found
    for k in "${ALL_KERNELS[@]}"; do
        found=$(find "$VM_CACHE/kernels" -maxdepth 1 -name "$k-*" ! -name '*.new' 2>/dev/null |
            sort | tail -n1)
        printf '%-9s %s\n          %s\n' "$k" "$(kernel_summary "$k")" \
            "$([[ -n $found ]] && echo "cached: $(basename "$found")" || echo "not in the cache yet")"
    done
}
